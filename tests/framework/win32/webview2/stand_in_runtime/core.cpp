#include <windows.h>

#include <vector>

#include "stand_in_runtime/fault.h"
#include "stand_in_runtime/tracked.h"

namespace velmo::stand_in {

namespace {

std::vector<std::unique_ptr<Tracked>>& registry() {
  static std::vector<std::unique_ptr<Tracked>> objects;
  return objects;
}

DWORD allowed_thread = 0;

void write_line(const std::string& line) {
  // Straight to the handle: these lines may come at unload, after the C runtime's streams.
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

void say(const std::string& line) { write_line("stand-in: " + line); }
void fault(const std::string& text) { write_line("stand-in fault: " + text); }

HRESULT unimplemented(const char* method) {
  fault(std::string("unimplemented method reached: ") + method);
  return E_NOTIMPL;
}

ULONG Tracked::add_reference() {
  if (references_ == 0 && handed_out_) fault("AddRef on released " + name_);
  handed_out_ = true;
  return ++references_;
}

ULONG Tracked::release_reference() {
  if (GetCurrentThreadId() != allowed_thread && allowed_thread != 0)
    fault("Release of " + name_ + " on another thread");
  if (references_ == 0) {
    fault("Release after the last reference of " + name_);
    return 0;
  }
  return --references_;
}

bool Tracked::enter(const char* method) const {
  if (allowed_thread != 0 && GetCurrentThreadId() != allowed_thread) {
    fault(name_ + "::" + method + " called on another thread than the environment's");
    return false;
  }
  if (references_ == 0 && handed_out_) {
    fault(name_ + "::" + method + " called after its last Release");
    return false;
  }
  // Inside a message another thread or process sent and waits on, a call into the runtime
  // can deadlock it; the program should post such work to its own loop.
  if ((InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_REPLIED)) == ISMEX_SEND) {
    fault(name_ + "::" + method + " called inside a message sent by another thread or process");
  }
  return true;
}

void keep(std::unique_ptr<Tracked> object) { registry().push_back(std::move(object)); }

void report_referenced_objects() {
  for (const auto& object : registry()) {
    if (object->references() > 0) {
      fault("still referenced at unload: " + object->name() + " (" + std::to_string(object->references()) + ")");
    }
  }
}

void set_ui_thread(DWORD thread) { allowed_thread = thread; }
DWORD ui_thread() { return allowed_thread; }

}  // namespace velmo::stand_in
