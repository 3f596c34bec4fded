/*
 * Registers objects under name paths in a set of name servers and keeps them registered. bind()
 * tries each server at once and remembers the entry; a background thread then wakes at each
 * interval and binds the remembered entries again where a server was lost, or everywhere if so
 * configured. m_bindMutex guards servers and entries and is held during the remote calls, so
 * bind(), unbind() and an update round wait for one another. m_wakeMutex guards only the stop
 * flag. A server's reported flag marks it as unreachable, which limits the messages to one per
 * outage.
 */
#include "naming/NamingBinder.h"

#include <cstdio>

#include "naming/NamingFormat.h"
#include "orb/OrbRuntime.h"

namespace RTC {
namespace detail {

namespace {

// Bounds every call on a name server, connecting included.

CosNaming::Name toName(const std::vector<NameComponentText>& parts, std::size_t count) {
  // count must not exceed parts.size(). Assigning a const char* copies the text, so the name does
  // not depend on parts afterwards.
  CosNaming::Name name;
  name.length(static_cast<CORBA::ULong>(count));
  for (CORBA::ULong i = 0; i < count; ++i) {
    name[i].id = parts[i].id.c_str();
    name[i].kind = parts[i].kind.c_str();
  }
  return name;
}

std::string describe(const CORBA::SystemException& e) {
  const char* minor = e.NP_minorString();
  std::string text = e._name();
  if (minor != nullptr) text += std::string(" (") + minor + ")";
  return text;
}

// Gives "a.host_cxt/b.rtc" for messages; separators inside an element are not escaped, so the text
// is not meant to be parsed again.
std::string nameText(const CosNaming::Name& name) {
  std::string text;
  for (CORBA::ULong i = 0; i < name.length(); ++i) {
    if (i > 0) text += '/';
    text += name[i].id.in();
    if (name[i].kind.in()[0] != '\0') text += std::string(".") + name[i].kind.in();
  }
  return text;
}

}  // namespace

NamingBinder::NamingBinder(std::string program, const std::vector<std::string>& servers,
                           std::chrono::milliseconds updateInterval, bool rebindAlways,
                           std::chrono::milliseconds callTimeout)
    : rtclog("naming"),
      m_program(std::move(program)),
      m_interval(updateInterval),
      m_rebindAlways(rebindAlways),
      m_callTimeout(callTimeout) {
  for (const std::string& address : servers) {
    Server server;
    server.address = address;
    m_servers.push_back(server);
  }
  // Started last, because run() reads the servers and settings filled in above.
  m_updater = std::thread([this] { run(); });
}

NamingBinder::~NamingBinder() { stop(); }

// May be called repeatedly, and the destructor does so again. Names stay bound in the servers;
// only unbind() removes them.
void NamingBinder::stop() {
  {
    // Setting the flag under the mutex keeps the updater from missing the wake-up between testing
    // the flag and going to sleep.
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  // A thread cannot join itself, hence the id test. A round in progress is finished first, so this
  // can wait for its remote calls.
  if (m_updater.joinable() && m_updater.get_id() != std::this_thread::get_id()) m_updater.join();
}

int NamingBinder::bind(CORBA::Object_ptr object, const std::vector<std::string>& namePaths) {
  Entry entry;
  // The entry keeps its own reference, since the updater binds the object again long after this
  // call.
  entry.object = CORBA::Object::_duplicate(object);
  for (const std::string& path : namePaths) {
    std::vector<NameComponentText> parts = splitNamePath(path);
    if (parts.empty()) continue;
    entry.names.push_back(toName(parts, parts.size()));
  }
  std::lock_guard<std::mutex> lock(m_bindMutex);
  int token = m_nextToken++;
  // An unreachable server does not make bind() fail: the entry is stored anyway and the updater
  // tries again. Both steps happen under one lock, so no update round falls between them.
  for (Server& server : m_servers) bindIn(server, entry);
  m_entries[token] = entry;
  return token;
}

void NamingBinder::unbind(int token) {
  std::lock_guard<std::mutex> lock(m_bindMutex);
  auto found = m_entries.find(token);
  // An unknown token, or one already unbound, is ignored.
  if (found == m_entries.end()) return;
  // Copied because erase() destroys the stored entry. With the entry gone, no later round can bind
  // these names again.
  Entry entry = found->second;
  m_entries.erase(found);
  for (Server& server : m_servers) {
    // A server known to be unreachable would only cost a timeout for each name.
    if (server.reported) continue;
    for (const CosNaming::Name& name : entry.names) {
      try {
        rootOf(server)->unbind(name);
      } catch (const CORBA::SystemException& e) {
        RTC_WARN(("unbinding %s in %s: %s", nameText(name).c_str(), server.address.c_str(),
                  describe(e).c_str()));
        // A system exception concerns the server, so its remaining names are given up; a user
        // exception, such as NotFound, concerns one name and the loop goes on.
        break;
      } catch (const CORBA::UserException& e) {
        RTC_DEBUG(
            ("unbinding %s in %s: %s", nameText(name).c_str(), server.address.c_str(), e._name()));
      }
    }
  }
}

// The returned reference stays owned by server.root: callers must not release it, nor use it after
// server.root is reset.
CosNaming::NamingContext_ptr NamingBinder::rootOf(Server& server) {
  if (CORBA::is_nil(server.root)) {
    std::string location = "corbaloc::" + server.address + "/NameService";
    CORBA::Object_var object = OrbRuntime::instance().orb()->string_to_object(location.c_str());
    // The unchecked narrow sends no request, so a server that is down is noticed at the first real
    // call, inside the callers' try blocks.
    server.root = CosNaming::NamingContext::_unchecked_narrow(object.in());
    // The timeout, in milliseconds, belongs to this reference, so it has to be set again whenever
    // a new one is made.
    omniORB::setClientCallTimeout(server.root.in(),
                                  static_cast<CORBA::ULong>(m_callTimeout.count()));
  }
  return server.root.in();
}

void NamingBinder::bindIn(Server& server, const Entry& entry) {
  try {
    // The inner block allows a single retry; a timeout, or a failure of that retry, reaches the
    // outer handler and marks the server as unreachable.
    try {
      bindNames(server, entry);
    } catch (const CORBA::SystemException& e) {
      // A server that restarted fails the first call on the old connection;
      // a fresh reference makes a fresh one. A hung server is not asked twice.
      if (CORBA::TIMEOUT::_downcast(&e) != nullptr) throw;
      RTC_DEBUG(("binding in %s failed (%s); retrying at once", server.address.c_str(),
                 describe(e).c_str()));
      server.root = CosNaming::NamingContext::_nil();
      bindNames(server, entry);
    }
    // Reached once the server has answered. A name it refused has been logged by bindNames and
    // does not count as an outage.
    if (server.reported) {
      RTC_INFO(("naming server %s is reachable again", server.address.c_str()));
      std::fprintf(stderr, "%s: registered with naming server %s after all\n", m_program.c_str(),
                   server.address.c_str());
      std::fflush(stderr);
      server.reported = false;
    }
  } catch (const CORBA::SystemException& e) {
    reportUnreachable(server, e);
  }
}

void NamingBinder::bindNames(Server& server, const Entry& entry) {
  CosNaming::NamingContext_ptr root = rootOf(server);
  for (const CosNaming::Name& name : entry.names) {
    try {
      // Creates the missing parent contexts from the top down. For "a.host_cxt/b/c.rtc", depth 1
      // makes "a.host_cxt" and depth 2 "a.host_cxt/b"; a name of one element needs none.
      for (CORBA::ULong depth = 1; depth < name.length(); ++depth) {
        CosNaming::Name context;
        context.length(depth);
        for (CORBA::ULong i = 0; i < depth; ++i) context[i] = name[i];
        try {
          CosNaming::NamingContext_var created = root->bind_new_context(context);
        } catch (const CosNaming::NamingContext::AlreadyBound&) {
          // The context is there already.
        }
      }
      // rebind() replaces an existing binding, so repeating this in later rounds does no harm and
      // a leftover from an earlier process is overwritten.
      root->rebind(name, entry.object.in());
    } catch (const CORBA::UserException& e) {
      RTC_WARN(
          ("cannot bind %s in %s: %s", nameText(name).c_str(), server.address.c_str(), e._name()));
    }
  }
}

void NamingBinder::reportUnreachable(Server& server, const CORBA::SystemException& e) {
  // Later rounds keep failing while the server is down; they stay silent until bindIn clears the
  // flag.
  if (server.reported) return;
  server.reported = true;
  std::string reason = describe(e);
  const double seconds = static_cast<double>(m_interval.count()) / 1000;
  RTC_WARN(("naming server %s unreachable: %s; retrying every %g s", server.address.c_str(),
            reason.c_str(), seconds));
  // The text after the last ':' is the port for the suggested command, "2809" for
  // "localhost:2809".
  const std::string::size_type colon = server.address.rfind(':');
  std::fprintf(stderr,
               "%s: naming server %s unreachable: %s; retrying every %g s. Start one there "
               "(omniNames -start %s -datadir DIR) or name another with -o "
               "corba.nameservers:HOST:PORT\n",
               m_program.c_str(), server.address.c_str(), reason.c_str(), seconds,
               server.address.substr(colon + 1).c_str());
  std::fflush(stderr);
}

bool NamingBinder::stillThere(Server& server) {
  // No ping for a server already marked: answering false makes run() call bindIn, which is itself
  // the test.
  if (server.reported) return false;
  try {
    // A cheap call that changes nothing in the server. One that restarted fails it on the old
    // connection, and that failure triggers the new binding.
    rootOf(server)->_non_existent();
    return true;
  } catch (const CORBA::SystemException& e) {
    RTC_DEBUG(("naming server %s lost (%s)", server.address.c_str(), describe(e).c_str()));
    return false;
  }
}

void NamingBinder::run() {
  std::unique_lock<std::mutex> wakeLock(m_wakeMutex);
  for (;;) {
    // Sleeps a full interval, so the first round comes one interval after construction; the
    // predicate ends the wait early only for a stop.
    m_wake.wait_for(wakeLock, m_interval, [this] { return m_stopping; });
    if (m_stopping) return;
    // Released during the remote calls so that stop() can set its flag at once, even while a name
    // server is slow.
    wakeLock.unlock();
    {
      std::lock_guard<std::mutex> lock(m_bindMutex);
      for (Server& server : m_servers) {
        // With m_rebindAlways set, the ping is skipped because the binding calls follow anyway.
        if (m_rebindAlways || !stillThere(server)) {
          for (auto& entry : m_entries) bindIn(server, entry.second);
        }
      }
    }
    wakeLock.lock();
  }
}

}  // namespace detail
}  // namespace RTC
