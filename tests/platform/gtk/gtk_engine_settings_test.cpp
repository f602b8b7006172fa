#include "platform/gtk/gtk_engine_settings.hpp"

#include <gtest/gtest.h>

namespace cadenzo::platform::gtk {
namespace {

// Hardware acceleration is turned off only when the GL in reach draws on the CPU; EGL, which may
// take seconds to load its driver, is asked only when the device files leave it open.
TEST(SoftwareGl, DecidedByForcingAndDeviceFilesBeforeEglIsAsked) {
  struct Case {
    GlFacts facts;
    const char* egl;  // nullptr: EGL must not be asked
    bool software;
  };
  const Case cases[] = {
      {{true, true, false}, nullptr, true},    // LIBGL_ALWAYS_SOFTWARE wins over a GPU
      {{false, false, false}, nullptr, true},  // no render node, no NVIDIA driver
      {{false, true, false}, "EGL_MESA_device_software EGL_EXT_device_drm_render_node", true},
      {{false, true, false}, "EGL_EXT_device_drm EGL_EXT_device_drm_render_node", false},
      {{false, false, true}, "EGL_EXT_device_drm", false},
      {{false, true, false}, "", false},  // EGL cannot say: the engine's default stays
  };
  for (const auto& c : cases) {
    bool asked = false;
    const bool software = is_software_gl(c.facts, [&] {
      asked = true;
      return std::string(c.egl ? c.egl : "");
    });
    EXPECT_EQ(software, c.software) << (c.egl ? c.egl : "(not asked)");
    EXPECT_EQ(asked, c.egl != nullptr) << (c.egl ? c.egl : "(not asked)");
  }
}

// The DMA-BUF renderer goes only when the device files alone say software, and never in a process
// WebDriver may drive.
TEST(SoftwareGl, DmabufRendererGoesOnlyWhenTheFilesSaySoftwareAndNoInspectorIsServed) {
  struct Case {
    GlFacts facts;
    bool inspector_server;
    bool unneeded;
  };
  const Case cases[] = {
      {{false, false, false}, false, true},  // no render node, no NVIDIA driver
      {{true, true, false}, false, true},    // LIBGL_ALWAYS_SOFTWARE
      {{false, false, false}, true, false},  // started by WebKitWebDriver
      {{false, true, false}, false, false},  // a render node: only EGL could tell, too late
      {{false, false, true}, false, false},  // NVIDIA's driver
  };
  for (const auto& c : cases)
    EXPECT_EQ(dmabuf_renderer_unneeded(c.facts, c.inspector_server), c.unneeded)
        << c.facts.forced_software << c.facts.render_node << c.facts.nvidia_driver
        << c.inspector_server;
}

}  // namespace
}  // namespace cadenzo::platform::gtk
