#include "app/entry.hpp"

#include <pthread.h>

#include <array>
#include <cstring>

#include "base/fatal.hpp"
#include "base/os.hpp"
#include "base/random.hpp"
#include "base/startup_trace.hpp"
#include "base/z85.hpp"

namespace cadenzo::app {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

struct ContextJob {
  const std::function<Result<config::AppContext>()>* make;
  std::optional<Result<config::AppContext>> result;
  bool threw = false;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  os::set_current_thread_name("generated orrin context creation");
  try {
    job->result.emplace((*job->make)());
  } catch (...) {
    job->threw = true;
  }
  return nullptr;
}

}  // namespace

Result<std::string> make_invoke_key() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = fill_random(bytes); !filled)
    return filled.take_error();
  return *z85_encode(bytes);
}

int run_application(platform::Platform& platform, int argc, char** argv, EntryOptions options) {
  auto invoke_key = options.make_invoke_key();
  if (!invoke_key)
    exit_fatal("error while running orrin application: " + invoke_key.error().message);

  // The context is assembled on a thread of its own with a large stack; nothing else happens
  // until it is done.
  ContextJob job{&options.make_context, std::nullopt, false};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, &build_context, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    exit_fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  if (job.threw || !job.result || !job.result->ok())
    exit_fatal("the generated Orrin `Context` panicked during creation");
  startup_trace::mark("configuration built");

  Environment environment{{argv, argv + argc}, os::executable_path()};
  App app(platform, std::move(*job.result).value(), std::move(options.hooks),
          std::move(*invoke_key), std::move(environment));
  startup_trace::mark("app made");
  auto started = app.start(options.command_modules(app), options.channel_data_module(app));
  if (!started)
    exit_fatal("error while running orrin application: " + started.error().message);
  startup_trace::mark("modules initialised");

  auto exit = app.run();
  if (!exit)
    exit_fatal(exit.error().message);
  return *exit;
}

}  // namespace cadenzo::app
