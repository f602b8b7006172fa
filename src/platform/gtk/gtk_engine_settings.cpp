#include "platform/gtk/gtk_engine_settings.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace cadenzo::platform::gtk {

namespace {

// The extensions of the device behind the default EGL display (a connection of EGL's own, so that
// GDK's is never used from this thread), or "" when EGL cannot name its device.
std::string egl_device_extensions() {
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
    return {};
  std::string extensions;
  auto query_display = reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(
      eglGetProcAddress("eglQueryDisplayAttribEXT"));
  auto query_device = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
      eglGetProcAddress("eglQueryDeviceStringEXT"));
  EGLAttrib device = 0;
  if (query_display && query_device && query_display(display, EGL_DEVICE_EXT, &device) && device) {
    if (const char* names = query_device(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS))
      extensions = names;
  }
  eglTerminate(display);
  return extensions;
}

GlFacts gl_facts() {
  GlFacts facts;
  const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  facts.forced_software = forced && *forced && std::string_view(forced) != "0";
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/dev/dri", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    facts.render_node |= it->path().filename().string().starts_with("renderD");
  facts.nvidia_driver = std::filesystem::exists("/dev/nvidiactl", ec);
  return facts;
}

}  // namespace

bool is_software_gl(const GlFacts& facts, const std::function<std::string()>& device_extensions) {
  if (facts.forced_software)
    return true;
  if (!facts.render_node && !facts.nvidia_driver)
    return true;
  return device_extensions().find("EGL_MESA_device_software") != std::string::npos;
}

SoftwareGlProbe::SoftwareGlProbe() {
  const GlFacts facts = gl_facts();
  if (facts.forced_software || (!facts.render_node && !facts.nvidia_driver)) {
    m_software = true;
    m_done = true;
    return;
  }
  m_probe = std::async(std::launch::async,
                       [facts] { return is_software_gl(facts, egl_device_extensions); });
}

bool SoftwareGlProbe::software() {
  if (!m_done) {
    m_software = m_probe.get();
    m_done = true;
  }
  return m_software;
}

// EXPERIMENT: toggles read from the environment while measuring; replaced by fixed choices.
namespace {
std::string knob(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

void apply_process_settings() {
  if (auto limit = knob("CADENZO_X_MEMLIMIT"); !limit.empty()) {
    auto* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, static_cast<guint>(std::atoi(limit.c_str())));
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.1);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.2);
    webkit_memory_pressure_settings_set_poll_interval(pressure, 1);
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    webkit_memory_pressure_settings_free(pressure);
  }
}

void apply_context_settings(WebKitWebContext* context) {
  auto cache = knob("CADENZO_X_CACHE");
  if (cache == "viewer")
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  else if (cache == "browser")
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
}

void apply_view_settings(WebKitSettings* settings, SoftwareGlProbe& gl) {
  auto policy = knob("CADENZO_X_POLICY");
  if (policy == "never" || (policy == "auto" && gl.software()))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (knob("CADENZO_X_NOWEBGL") == "1")
    webkit_settings_set_enable_webgl(settings, FALSE);
  if (knob("CADENZO_X_PAGECACHE") == "0")
    webkit_settings_set_enable_page_cache(settings, FALSE);
}

}  // namespace cadenzo::platform::gtk
