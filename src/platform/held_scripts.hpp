#pragma once

// The scripts a web view is asked to run before its first navigation has committed
// (PlatformWebView::evaluate_script): held, in order, and handed over once the first navigation
// commits, never lost and never run in a document that is about to go. Every layer keeps its web
// view's in one of these, so that none writes the rule again. Main thread.

#include <string>
#include <utility>
#include <vector>

namespace cadenzo::platform {

class HeldScripts {
 public:
  // Whether `script` must wait for the first commit; when it must, it is kept.
  bool hold(const std::string& script) {
    if (m_committed)
      return false;
    m_scripts.push_back(script);
    return true;
  }
  // A navigation committed: the scripts held until now, in the order they came, to run in the
  // new document before anything else. From now on nothing is held.
  std::vector<std::string> commit() {
    m_committed = true;
    return std::exchange(m_scripts, {});
  }
  // The native view is gone: what was held will never run.
  void drop() { m_scripts.clear(); }

 private:
  bool m_committed = false;
  std::vector<std::string> m_scripts;
};

}  // namespace cadenzo::platform
