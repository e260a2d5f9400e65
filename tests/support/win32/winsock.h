// Winsock for a test program's own sockets (clients of the code under test), started once
// for the program's whole run.
#pragma once

#include <winsock2.h>

namespace velmo::testing {

inline bool start_winsock() {
  struct Winsock {
    Winsock() {
      WSADATA data{};
      started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock() {
      if (started) WSACleanup();
    }
    bool started = false;
  };
  static const Winsock winsock;
  return winsock.started;
}

}  // namespace velmo::testing
