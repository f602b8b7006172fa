#include "platform/gtk/gtk_application.hpp"

namespace cadenzo::platform::gtk {

std::unique_ptr<ApplicationInstance> ApplicationInstance::claim(const std::string& application_id) {
  std::unique_ptr<ApplicationInstance> instance(new ApplicationInstance(application_id));
  g_set_prgname(application_id.c_str());
  if (!g_application_id_is_valid(application_id.c_str()))
    return instance;
  instance->m_application = g_application_new(application_id.c_str(), G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(instance->m_application, "activate", G_CALLBACK(activated), instance.get());
  g_signal_connect(instance->m_application, "open", G_CALLBACK(opened), instance.get());
  // Without a session bus GApplication registers as a local, non-unique instance; any other
  // failure to register is treated the same way, so that the program always runs.
  GError* error = nullptr;
  if (!g_application_register(instance->m_application, nullptr, &error)) {
    g_clear_error(&error);
    g_clear_object(&instance->m_application);
  }
  return instance;
}

ApplicationInstance::~ApplicationInstance() {
  if (m_application) {
    g_signal_handlers_disconnect_by_data(m_application, this);
    g_object_unref(m_application);
  }
}

bool ApplicationInstance::is_remote() const {
  return m_application && g_application_get_is_remote(m_application);
}

void ApplicationInstance::forward(const std::vector<std::string>& urls) {
  if (!is_remote())
    return;
  if (urls.empty()) {
    g_application_activate(m_application);
  } else {
    std::vector<GFile*> files;
    for (const auto& url : urls)
      files.push_back(g_file_new_for_commandline_arg(url.c_str()));
    g_application_open(m_application, files.data(), static_cast<gint>(files.size()), "");
    for (GFile* file : files)
      g_object_unref(file);
  }
  // The calls above only queue their messages.
  if (GDBusConnection* bus = g_application_get_dbus_connection(m_application))
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void ApplicationInstance::activated(GApplication*, gpointer data) {
  auto* self = static_cast<ApplicationInstance*>(data);
  if (self->on_activate)
    self->on_activate();
}

void ApplicationInstance::opened(GApplication*, GFile** files, gint count, const gchar*,
                                 gpointer data) {
  auto* self = static_cast<ApplicationInstance*>(data);
  std::vector<std::string> urls;
  for (gint i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    urls.emplace_back(uri ? uri : "");
    g_free(uri);
  }
  if (self->on_open)
    self->on_open(urls);
}

}  // namespace cadenzo::platform::gtk
