#include "base/log.hpp"

#include <memory>
#include <mutex>

namespace cadenzo::log {
namespace {

std::mutex g_mutex;
std::shared_ptr<Sink> g_sink;

}  // namespace

void set_sink(Sink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = sink ? std::make_shared<Sink>(std::move(sink)) : nullptr;
}

void write(Level level, std::string_view line) {
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (sink)
    (*sink)(level, line);
}

}  // namespace cadenzo::log
