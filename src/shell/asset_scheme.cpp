#include "shell/asset_scheme.hpp"

#include <magic.h>

#include <mutex>

#include "base/log.hpp"
#include "base/thread_pool.hpp"
#include "base/url.hpp"
#include "shell/url_schemes.hpp"

namespace cadenzo::shell {
namespace {

// libmagic's database is loaded once; a cookie is not safe for concurrent use, hence the lock.
std::optional<std::string> sniff(std::span<const std::uint8_t> bytes) {
  static std::mutex mutex;
  static magic_t cookie = [] {
    magic_t c = magic_open(MAGIC_MIME_TYPE);
    if (c && magic_load(c, nullptr) != 0) {
      magic_close(c);
      c = nullptr;
    }
    return c;
  }();
  if (!cookie || bytes.empty())
    return std::nullopt;
  std::lock_guard lock(mutex);
  const char* type = magic_buffer(cookie, bytes.data(), bytes.size());
  if (!type)
    return std::nullopt;
  std::string result = type;
  // libmagic names "unknown binary" and "empty" instead of finding nothing.
  if (result == "application/octet-stream" || result == "inode/x-empty")
    return std::nullopt;
  return result;
}

std::string mime_from_extension(std::string_view key) {
  auto slash = key.rfind('/');
  auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos)
    return "application/octet-stream";
  auto ext = name.substr(dot + 1);
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl")
    return "text/css";
  if (ext == "csv")
    return "text/csv";
  if (ext == "html")
    return "text/html";
  if (ext == "ico")
    return "image/vnd.microsoft.icon";
  if (ext == "js" || ext == "mjs")
    return "text/javascript";
  if (ext == "json")
    return "application/json";
  if (ext == "jsonld")
    return "application/ld+json";
  if (ext == "mp4")
    return "video/mp4";
  if (ext == "bin")
    return "application/octet-stream";
  if (ext == "rtf")
    return "application/rtf";
  if (ext == "svg")
    return "image/svg+xml";
  if (ext == "txt")
    return "text/plain";
  return "text/html";
}

}  // namespace

std::string page_url_for(const config::WebviewUrl& url) {
  switch (url.kind) {
    case config::WebviewUrl::Kind::External:
    case config::WebviewUrl::Kind::CustomProtocol:
      return url.value;
    case config::WebviewUrl::Kind::App:
      if (url.value == "index.html")
        return std::string(kAppBaseUrl);
      return std::string(kAppBaseUrl) + (url.value.starts_with("/") ? "" : "/") +
             utf8_lossy(url.value);
  }
  return url.value;
}

std::string page_origin(std::string_view page_url) {
  auto url = Url::parse(page_url);
  if (!url || url->scheme == "data" || url->host.empty())
    return "null";
  std::string origin = url->scheme + "://" + url->host;
  if (url->port)
    origin += ":" + std::to_string(*url->port);
  return origin;
}

std::string asset_mime_type(std::string_view key, std::span<const std::uint8_t> bytes) {
  if (!key.ends_with(".svg")) {
    if (auto sniffed = sniff(bytes); sniffed && *sniffed != "text/plain")
      return *sniffed;
  }
  return mime_from_extension(key);
}

Result<Asset> lookup_asset(const config::AssetTable& assets, std::string_view request_path) {
  std::string_view trimmed = request_path;
  if (trimmed.ends_with("/"))
    trimmed.remove_suffix(1);
  std::string path = percent_decode_lossy(trimmed);
  if (path.empty())
    path = "index.html";
  else if (path.starts_with("/"))
    path.erase(0, 1);

  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    if (i > 0)
      log::debug("Asset `" + path + "` not found; fallback to " + candidates[i]);
    const std::string key = "/" + candidates[i];
    auto found = assets.get(key);
    if (!found)
      continue;
    if (!found->ok())
      return found->error();
    Asset asset;
    asset.bytes = std::move(found->value());
    asset.mime_type = asset_mime_type(key, asset.bytes);
    return asset;
  }
  log::error("asset not found: " + path);
  return make_error("asset not found: " + path);
}

platform::SchemeResponse answer_asset_request(const config::AssetTable& assets,
                                              std::string_view uri, std::string_view origin) {
  std::string_view text = uri.substr(0, uri.find_first_of("?#"));
  std::string_view path;
  if (text.starts_with(kAppBaseUrl) && text.size() > kAppBaseUrl.size())
    path = text.substr(kAppBaseUrl.size());

  platform::SchemeResponse response;
  response.headers.emplace_back(kAllowOriginHeader, std::string(origin));
  auto asset = lookup_asset(assets, path);
  if (!asset) {
    response.status = 500;
    response.headers.emplace_back(kContentTypeHeader, "text/plain");
    const auto& message = asset.error().message;
    response.body.assign(message.begin(), message.end());
    return response;
  }
  response.status = 200;
  response.headers.emplace_back(kContentTypeHeader, asset->mime_type);
  response.body = std::move(asset->bytes);
  return response;
}

WebView::SchemeHandler asset_scheme_handler(config::AssetTable assets) {
  return [assets = std::move(assets)](WebView& webview, platform::SchemeRequest request,
                                      std::unique_ptr<platform::SchemeResponder> responder) {
    std::shared_ptr<platform::SchemeResponder> shared = std::move(responder);
    ThreadPool::shared().submit(
        [assets, uri = std::move(request.url), origin = webview.page_origin(), shared] {
          shared->respond(answer_asset_request(assets, uri, origin));
        });
  };
}

}  // namespace cadenzo::shell
