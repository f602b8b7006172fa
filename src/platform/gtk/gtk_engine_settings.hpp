#pragma once

// Engine settings for a program that shows one web application, where WebKitGTK's defaults are
// tuned for a general browser. benchmarks/startup_benchmark.cpp measures each of them against a
// bare WebKitGTK window; the README says which were kept and why.

#include <webkit2/webkit2.h>

#include <functional>
#include <future>
#include <string>

namespace cadenzo::platform::gtk {

// Whether the engine's OpenGL would draw on the CPU (Mesa's llvmpipe, softpipe or swrast), found
// out without making a GL context: Mesa's hardware drivers need a DRM render node, so without one
// (and without NVIDIA's own driver) only a software renderer is in reach; with one, EGL names
// the device it would draw with. Asking EGL loads the driver, which may take a while, so that
// part runs on a thread of its own from the start of the program.
class SoftwareGlProbe {
 public:
  // Starts the probe; call after the display is open.
  SoftwareGlProbe();
  // Waits for the probe the first time.
  bool software();

 private:
  std::future<bool> m_probe;
  bool m_software = false;
  bool m_done = false;
};

// The decision from what the probe found, apart so that it can be tested.
struct GlFacts {
  bool forced_software = false;  // LIBGL_ALWAYS_SOFTWARE is set (and not "0")
  bool render_node = false;      // a /dev/dri/renderD* node exists
  bool nvidia_driver = false;    // /dev/nvidiactl exists
};
// Whether the facts say software. `device_extensions` (those of the default EGL display's device,
// "" when EGL cannot say) is called only when the files do not settle it.
bool is_software_gl(const GlFacts& facts, const std::function<std::string()>& device_extensions);

// Engine choices that WebKit reads from the environment, once. Call before the program starts
// any thread: it may set a variable, which is safe only while nothing else can read them.
void prepare_engine_environment();
// Whether the engine's DMA-BUF renderer can go, from the device files alone (EGL is not asked this
// early) and whether WebKit's remote inspector server, through which WebDriver drives the engine,
// was asked for.
bool dmabuf_renderer_unneeded(const GlFacts& facts, bool inspector_server);

// The cache model of every web context.
inline constexpr WebKitCacheModel kCacheModel = WEBKIT_CACHE_MODEL_WEB_BROWSER;

// Settings of a new web view's WebKitSettings.
void apply_view_settings(WebKitSettings* settings, SoftwareGlProbe& gl);

// Hands the heap's free pages back to the system soon after work on the command channel, at
// most once per period. A burst of requests in flight, or a channel moving megabytes, leaves
// freed memory scattered through the allocator's arenas (the main one and the workers'), where
// it stays resident until something trims them; without this, resident memory ratchets up to
// the highest burst seen and stays there. Main thread only.
class HeapTrimmer {
 public:
  explicit HeapTrimmer(unsigned period_ms = 500) : m_period_ms(period_ms) {}
  ~HeapTrimmer();
  HeapTrimmer(const HeapTrimmer&) = delete;
  HeapTrimmer& operator=(const HeapTrimmer&) = delete;

  // Something allocated and freed a fair amount: trim when the period is over.
  void note_activity();

 private:
  unsigned m_period_ms;
  guint m_source = 0;
};

}  // namespace cadenzo::platform::gtk
