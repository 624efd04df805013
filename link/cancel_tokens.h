// SPDX-License-Identifier: GPL-3.0-or-later
// The cancel tokens of the instrument actions in progress, innermost last.
// Every wait of the link watches the innermost one. STOP, exit, ABORT and
// going off-line cancel every cancellable action in progress; a heating
// switch-off runs under a token of its own that nothing cancels, so a
// cancelled action can never swallow it.
#pragma once

#include <stop_token>
#include <vector>

namespace quirel {

class CancelTokens {
 public:
  enum class Kind { Cancellable, Uncancellable };

  // The bottom token stands for work outside any action (tests that drive
  // the link directly).
  CancelTokens() { stack_.push_back({std::stop_source{}, Kind::Cancellable}); }

  bool Cancelled() const { return stack_.back().source.stop_requested(); }
  std::stop_token Token() const { return stack_.back().source.get_token(); }
  // Cancels every cancellable action in progress; a switch-off runs on.
  void CancelAll() {
    for (auto& e : stack_)
      if (e.kind == Kind::Cancellable) e.source.request_stop();
  }
  // Actions in progress (the bottom token not counted).
  std::size_t depth() const { return stack_.size() - 1; }

  // One action's token, from construction to destruction.
  class Scope {
   public:
    Scope(CancelTokens& t, Kind kind) : t_(t) { t_.stack_.push_back({std::stop_source{}, kind}); }
    ~Scope() { t_.stack_.pop_back(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CancelTokens& t_;
  };

 private:
  struct Entry {
    std::stop_source source;
    Kind kind;
  };
  std::vector<Entry> stack_;
};

}  // namespace quirel
