/*
 * Keeps one process-wide UiHooks set and one busy-cursor depth behind one mutex. Each entry point
 * copies the hook it needs while holding the lock and calls it only after unlocking. A hook may
 * therefore call these functions itself without deadlocking on the non-recursive std::mutex.
 */
#include "foundation/ui_hooks.h"

#include <cstdio>
#include <mutex>

namespace mrw {
namespace {

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

UiHooks& Hooks() {
  static UiHooks hooks;
  return hooks;
}

int busy_depth = 0;  // guarded by HookMutex()

}  // namespace

void InstallUiHooks(UiHooks hooks) {
  std::lock_guard lock(HookMutex());
  Hooks() = std::move(hooks);
}

UiHooks CurrentUiHooks() {
  std::lock_guard lock(HookMutex());
  return Hooks();
}

void BusyCursorOn() {
  std::function<void(bool)> hook;
  {
    std::lock_guard lock(HookMutex());
    // Only the step from 0 to 1 calls the hook. On, On, Off leaves the depth at 1 and the cursor
    // busy; the second Off reaches 0 and calls hook(false).
    if (busy_depth++ == 0) hook = Hooks().set_busy_cursor;
  }
  if (hook) hook(true);
}

void BusyCursorOff() {
  std::function<void(bool)> hook;
  {
    std::lock_guard lock(HookMutex());
    if (busy_depth == 0) return;
    if (--busy_depth == 0) hook = Hooks().set_busy_cursor;
  }
  if (hook) hook(false);
}

void ProcessPendingEvents() {
  std::function<void()> hook;
  {
    std::lock_guard lock(HookMutex());
    hook = Hooks().process_pending_events;
  }
  if (hook) hook();
}

void ShowFatalMessage(const std::string& text) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(HookMutex());
    hook = Hooks().show_fatal_message;
  }
  if (hook) {
    hook(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

}  // namespace mrw
