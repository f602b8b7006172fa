#pragma once

// The application's logging facility. Lines are formed where something worth noting happens;
// the shipped program installs no sink, so they are dropped. Tests install a sink to read them.

#include <functional>
#include <string>
#include <string_view>

namespace cadenzo::log {

enum class Level { Debug, Warning, Error };

using Sink = std::function<void(Level, std::string_view)>;

// Replaces the sink (an empty function removes it). Safe from any thread.
void set_sink(Sink sink);

void write(Level level, std::string_view line);
inline void debug(std::string_view line) {
  write(Level::Debug, line);
}
inline void warning(std::string_view line) {
  write(Level::Warning, line);
}
inline void error(std::string_view line) {
  write(Level::Error, line);
}

}  // namespace cadenzo::log
