// Keeps components bound in the name servers.
//
// bind() registers an object under name paths ("host.host_cxt/Comp0.rtc") in
// every server, with rebind, creating missing naming contexts. A server that
// cannot be reached is reported once (a WARN in the log and one line on
// standard error naming it, the retry and the fix), and once more on standard
// error when the names are bound there after all. The object stays
// registered here; a background thread re-binds every entry in every server
// each update interval when asked to, or else each interval checks every
// server and re-binds in one it has lost (its connection failed, or it was
// unreachable), so a server that comes up (or back after a restart) gets the
// names within one interval, while a name removed from outside a server that
// stays up stays removed: a bind that fails is retried at once on a fresh
// connection, as the first call after a restart fails on the old one.
// unbind() removes the names; naming contexts stay. Calls on a server are
// bounded by a call timeout, so an unreachable one stalls no caller for long.
// Thread-safe.
#ifndef FRAMEWORK_NAMING_NAMINGBINDER_H
#define FRAMEWORK_NAMING_NAMINGBINDER_H

#include <omniORB4/CORBA.h>
#include <rtm/SystemLogger.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <omniORB4/Naming.hh>
#include <string>
#include <thread>
#include <vector>

namespace RTC {
namespace detail {

class NamingBinder {
 public:
  /// `servers` are "host:port" addresses. The updater runs every
  /// `updateInterval` and re-binds in every server with `rebindAlways`, in a
  /// lost one only without; each call on a server waits `callTimeout` at most.
  /// Lines on standard error start with `program`.
  NamingBinder(std::string program, const std::vector<std::string>& servers,
               std::chrono::milliseconds updateInterval, bool rebindAlways,
               std::chrono::milliseconds callTimeout);
  /// Stops the updater; names stay bound.
  ~NamingBinder();
  NamingBinder(const NamingBinder&) = delete;
  NamingBinder& operator=(const NamingBinder&) = delete;

  /// Binds `object` under each of `namePaths` in every server and keeps it
  /// bound. Returns a token for unbind(). Blocks for the calls on the
  /// servers.
  int bind(CORBA::Object_ptr object, const std::vector<std::string>& namePaths);
  /// Removes the names bound for `token` from every server.
  void unbind(int token);
  /// Stops the updater (also done by the destructor).
  void stop();

 private:
  struct Server {
    std::string address;
    CosNaming::NamingContext_var root;
    bool reported = false;  // unreachable and said so
  };
  struct Entry {
    CORBA::Object_var object;
    std::vector<CosNaming::Name> names;
  };

  // REQUIRES: m_bindMutex held.
  CosNaming::NamingContext_ptr rootOf(Server& server);
  /// Binds the names of `entry`, retrying once on a fresh connection when
  /// the server fails the first attempt; reports an unreachable server.
  void bindIn(Server& server, const Entry& entry);
  /// One attempt; throws the server's system exception.
  void bindNames(Server& server, const Entry& entry);
  void reportUnreachable(Server& server, const CORBA::SystemException& e);
  /// False when the server is unreachable or its connection has failed
  /// since the last call.
  bool stillThere(Server& server);
  void run();

  Logger rtclog;
  const std::string m_program;
  std::mutex m_bindMutex;  // serialises all calls on the servers
  std::vector<Server> m_servers;
  std::map<int, Entry> m_entries;
  int m_nextToken = 0;

  const std::chrono::milliseconds m_interval;
  const bool m_rebindAlways;
  const std::chrono::milliseconds m_callTimeout;
  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
  std::thread m_updater;
};

}  // namespace detail
}  // namespace RTC

#endif
