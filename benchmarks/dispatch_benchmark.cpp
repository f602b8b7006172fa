// The native cost of one small command: decode the scheme request, check the invoke key, ask
// the access decision, dispatch to a synchronous module command and encode the answer, all
// through the channel's entry point for the ipc scheme. Building the request from the engine's
// is the platform layer's work and stays outside the timing: requests are made ahead in batches.
//
//   build/bin/dispatch_benchmark --benchmark_repetitions=10 --benchmark_report_aggregates_only

#include <benchmark/benchmark.h>

#include "allocation_counter.hpp"
#include "bridge/command_channel.hpp"
#include "bridge/module.hpp"
#include "bridge/transports.hpp"

namespace cadenzo {
namespace {

// Keeps the answer where the benchmark can see it, as the platform would hand it to the engine.
class KeepingResponder final : public platform::SchemeResponder {
 public:
  KeepingResponder(const std::shared_ptr<platform::TaskQueue>& main_thread,
                   const std::shared_ptr<const platform::Liveness>& webview,
                   platform::SchemeResponse& out)
      : SchemeResponder(main_thread, webview), m_out(out) {}

 protected:
  void respond_impl(platform::SchemeResponse response) override { m_out = std::move(response); }

 private:
  platform::SchemeResponse& m_out;
};

// Every request comes from window main's web view.
class MainWebView final : public bridge::CommandChannel::Senders {
 public:
  std::optional<bridge::WebViewLabels> labels(platform::WebViewId) const override {
    return bridge::WebViewLabels{"main", "main"};
  }
};

class EchoModule final : public bridge::Module {
 public:
  std::string_view name() const override { return "test"; }
  std::vector<bridge::Command> commands() override {
    return {bridge::Command::sync("echo", [](bridge::Invocation& invocation) {
      invocation.responder->resolve(std::get<Json>(invocation.body));
    })};
  }
};

void BM_DecodeCheckDispatchEncode(benchmark::State& state) {
  auto permissions = config::PermissionSet::compiled_in();
  permissions.grant("plugin:test|echo", {{"main"}, {}, {config::Origin::Kind::Local, {}}, {}});
  bridge::ModuleRegistry modules;
  modules.add(std::make_unique<EchoModule>());
  const std::string key = "0123456789abcdefghij";
  const MainWebView senders;
  bridge::CommandChannel channel(key, permissions, modules, senders,
                                 [](const std::string&, const std::string&) {});

  platform::SchemeRequest request;
  request.method = "POST";
  request.url = "ipc://localhost/plugin%3Atest%7Cecho";
  request.headers = {{"Content-Type", "application/json"},
                     {"Orrin-Invoke-Key", key},
                     {"Origin", "orrin://localhost"},
                     {"Orrin-Callback", "123456"},
                     {"Orrin-Error", "654321"},
                     {"Accept", "*/*"}};
  const std::string body = R"({"n":1,"name":"mix.wav"})";
  request.body.assign(body.begin(), body.end());

  // This thread stands in for the main thread, so answers are handed over at once.
  const auto main_thread = platform::TaskQueue::create(nullptr);
  const auto webview = std::make_shared<const platform::Liveness>();
  constexpr std::size_t kBatch = 1024;
  std::vector<platform::SchemeRequest> batch;
  std::size_t allocations = 0;
  platform::SchemeResponse response;
  for (auto _ : state) {
    if (batch.empty()) {
      state.PauseTiming();
      batch.assign(kBatch, request);
      state.ResumeTiming();
    }
    const std::size_t before = allocation_count();
    channel.on_scheme_request(1, std::move(batch.back()),
                              std::make_unique<KeepingResponder>(main_thread, webview, response));
    batch.pop_back();
    allocations += allocation_count() - before;
    if (response.status != 200)
      state.SkipWithError("the command was not answered with 200");
    benchmark::DoNotOptimize(response);
  }
  state.counters["allocations"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DecodeCheckDispatchEncode);

}  // namespace
}  // namespace cadenzo

BENCHMARK_MAIN();
