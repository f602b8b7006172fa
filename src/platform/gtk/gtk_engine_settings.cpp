#include "platform/gtk/gtk_engine_settings.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

// True when the files alone say software: forced, or no device a hardware driver could use.
bool software_by_files(const GlFacts& facts) {
  return facts.forced_software || (!facts.render_node && !facts.nvidia_driver);
}

}  // namespace

bool is_software_gl(const GlFacts& facts, const std::function<std::string()>& device_extensions) {
  if (software_by_files(facts))
    return true;
  return device_extensions().find("EGL_MESA_device_software") != std::string::npos;
}

bool dmabuf_renderer_unneeded(const GlFacts& facts, bool inspector_server) {
  return software_by_files(facts) && !inspector_server;
}

void prepare_engine_environment() {
  // The DMA-BUF renderer hands GPU-drawn frames from the web process to this one. With only a
  // software GL in reach web views never composite (apply_view_settings), yet the renderer still
  // sets up EGL and loads the GL driver here when the first web view is made, which delays the
  // first page and costs memory. WebDriver's screenshots need a view that composites, so a
  // process started for WebDriver (WebKitWebDriver sets WEBKIT_INSPECTOR_SERVER for it) keeps the
  // renderer; a value the user set is never replaced. With a render node, whether the GL is a
  // software one is known only later, from EGL, and the engine's default stays. The first call
  // decides; the program's entry and the platform may both ask.
  static const bool prepared = [] {
    if (dmabuf_renderer_unneeded(gl_facts(), std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr))
      g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    return true;
  }();
  (void)prepared;
}

SoftwareGlProbe::SoftwareGlProbe() {
  const GlFacts facts = gl_facts();
  bool needs_egl = false;
  const bool software = is_software_gl(facts, [&] {
    needs_egl = true;
    return std::string();
  });
  if (!needs_egl) {
    m_software = software;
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

void apply_view_settings(WebKitSettings* settings, SoftwareGlProbe& gl) {
  // Compositing through a software GL renderer costs memory (a GL context and layer buffers in
  // the web process, drawn by llvmpipe) and start-up time, and buys nothing over painting on the
  // CPU. WebGL, video and CSS animations still work without it (checked by the end-to-end tests).
  if (gl.software())
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

HeapTrimmer::~HeapTrimmer() {
  if (m_source)
    g_source_remove(m_source);
}

void HeapTrimmer::note_activity() {
  if (m_source)
    return;
  // Low priority: drawing, input and the requests themselves go first.
  m_source = g_timeout_add_full(
      G_PRIORITY_LOW, m_period_ms,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<HeapTrimmer*>(data);
        self->m_source = 0;
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

}  // namespace cadenzo::platform::gtk
