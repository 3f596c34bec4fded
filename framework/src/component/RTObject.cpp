/*
 * Forwards a component's public calls to an Impl, which owns the CORBA servant and the periodic
 * execution context and keeps the ports and the contexts the component was attached to. Callbacks
 * of the component run one at a time under m_callbackMutex, whether they come from the owned
 * context through invoke() or from a peer through invokeFromPeer(). The atomic m_stage decides
 * what is accepted at each moment. Teardown needs its order: beginFinalize(), finalize(), then
 * deactivateObjects(), because contexts still call the component while it leaves them. The ports
 * and the attached contexts have a mutex each, released before calls that may come back into this
 * object.
 */
#include <rtm/InPortBase.h>
#include <rtm/Manager.h>
#include <rtm/OutPortBase.h>
#include <rtm/PortBase.h>
#include <rtm/RTObject.h>

#include <cstring>
#include <exception>

#include "component/RTObjectImpl.h"
#include "component/RTObjectServant.h"
#include "execution/PeriodicExecutionContext.h"
#include "orb/NVListConversion.h"
#include "orb/OrbRuntime.h"

namespace RTC {

namespace {

// Handles of contexts a component is attached to start here; owned ones are
// numbered from 0.
constexpr UniqueId kFirstAttachedHandle = 1000;

}  // namespace

// ---------------------------------------------------------------------------
// RTObject_impl

RTObject_impl::RTObject_impl(Manager*) : m_impl(new Impl(*this)) {}

RTObject_impl::~RTObject_impl() = default;

// The defaults succeed without doing anything, so a component that leaves onInitialize() alone
// still gets through initialize() to Alive.
ReturnCode_t RTObject_impl::onInitialize() { return RTC_OK; }
ReturnCode_t RTObject_impl::onFinalize() { return RTC_OK; }
ReturnCode_t RTObject_impl::onStartup(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onShutdown(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onActivated(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onDeactivated(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onExecute(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onAborting(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onError(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onReset(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onStateUpdate(UniqueId) { return RTC_OK; }
ReturnCode_t RTObject_impl::onRateChanged(UniqueId) { return RTC_OK; }

// The name argument is ignored: the port is registered, and checked for duplicates, under its own
// getName().
bool RTObject_impl::addInPort(const char*, InPortBase& port) { return m_impl->addPort(port); }

bool RTObject_impl::addOutPort(const char*, OutPortBase& port) { return m_impl->addPort(port); }

// The reference is not duplicated, so a caller that keeps it has to duplicate it.
RTObject_ptr RTObject_impl::getObjRef() const { return m_impl->objectRef(); }

ExecutionContext_ptr RTObject_impl::getExecutionContext(UniqueId exec_handle) {
  return m_impl->getContext(exec_handle);
}

// The pointer leads into a string of Impl and goes stale when setProperties() assigns a new name.
const char* RTObject_impl::getInstanceName() const { return m_impl->instanceName().c_str(); }

const char* RTObject_impl::getTypeName() const { return m_impl->typeName().c_str(); }

// This is the live set, not a copy. A changed "description" or "vendor" shows in the next
// component profile, but "instance_name" and "type_name" were copied by setProperties() and keep
// their old values there.
coil::Properties& RTObject_impl::getProperties() { return m_impl->properties(); }

// ---------------------------------------------------------------------------
// RTObject_impl::Impl

RTObject_impl::Impl::Impl(RTObject_impl& component)
    : m_component(component), rtclog("RTObject"), m_nextAttachedHandle(kFirstAttachedHandle) {}

// Covers a component destroyed after initialize() without the full teardown. m_servant is null
// both before initialize() and after deactivateObjects(), so the block runs only while there are
// objects to take down.
RTObject_impl::Impl::~Impl() {
  if (m_stage != Stage::Finalized && m_servant != nullptr) {
    if (m_context != nullptr) m_context->finish();
    deactivateObjects();
  }
  // deactivateObjects() leaves this reference alone, so it is given back here on either path.
  if (m_context != nullptr) m_context->_remove_ref();
}

// Leaves the stage unchecked on purpose: finalize() moves to Finalizing before it ends the owned
// context, whose last callbacks still have to run.
ReturnCode_t RTObject_impl::Impl::invoke(detail::Callback action, UniqueId handle) {
  std::lock_guard<std::mutex> lock(m_callbackMutex);
  return runCallbackLocked(action, handle);
}

ReturnCode_t RTObject_impl::Impl::invokeFromPeer(detail::Callback action, UniqueId handle) {
  std::lock_guard<std::mutex> lock(m_callbackMutex);
  // Under the lock that onFinalize runs under, so none comes after it.
  if (!acceptsCallbacks()) return PRECONDITION_NOT_MET;
  return runCallbackLocked(action, handle);
}

ReturnCode_t RTObject_impl::Impl::runCallbackLocked(detail::Callback action, UniqueId handle) {
  using detail::Callback;
  // Marks this thread as inside a callback for insideComponentCallback(); the mark is restored on
  // every way out, exceptions included.
  detail::CallbackScope scope;
  try {
    // The component's own return code passes through unchanged. An exception, or a value with no
    // case here, ends at the RTC_ERROR below.
    switch (action) {
      case Callback::Startup:
        return m_component.onStartup(handle);
      case Callback::Shutdown:
        return m_component.onShutdown(handle);
      case Callback::Activated:
        return m_component.onActivated(handle);
      case Callback::Deactivated:
        return m_component.onDeactivated(handle);
      case Callback::Aborting:
        return m_component.onAborting(handle);
      case Callback::Error:
        return m_component.onError(handle);
      case Callback::Reset:
        return m_component.onReset(handle);
      case Callback::Execute:
        return m_component.onExecute(handle);
      case Callback::StateUpdate:
        return m_component.onStateUpdate(handle);
      case Callback::RateChanged:
        return m_component.onRateChanged(handle);
    }
  } catch (const std::exception& e) {
    RTC_ERROR(("a callback threw: %s", e.what()));
  } catch (const CORBA::Exception& e) {
    RTC_ERROR(("a callback threw CORBA exception %s", e._name()));
  } catch (...) {
    RTC_ERROR(("a callback threw an unknown exception"));
  }
  return RTC_ERROR;
}

// Must come before initialize(), which passes the instance name to the owned context and the ports
// and reads the context's settings from these properties.
void RTObject_impl::Impl::setProperties(const coil::Properties& properties) {
  m_properties = properties;
  m_instanceName = m_properties.getProperty("instance_name");
  m_typeName = m_properties.getProperty("type_name");
  rtclog.setName(m_instanceName.c_str());
  m_component.rtclog.setName(m_instanceName.c_str());
}

// The stage stays Created until onInitialize() has succeeded. The servant can be reached earlier
// than that, but until then peers' callbacks and exit() get PRECONDITION_NOT_MET and
// attach_context() gets -1.
ReturnCode_t RTObject_impl::Impl::initialize() {
  m_poa = PortableServer::POA::_duplicate(detail::OrbRuntime::instance().poa());
  m_servant = new detail::RTObjectServant(*this);
  // The servant goes first because the context and the ports below are both given the reference
  // made from it.
  m_objectId = m_poa->activate_object(m_servant);
  CORBA::Object_var object = m_poa->id_to_reference(m_objectId.in());
  m_ref = RTObject::_narrow(object.in());

  detail::PeriodicExecutionContext::Settings settings =
      detail::PeriodicExecutionContext::settingsFrom(m_properties, rtclog);
  // Kept for later: it bounds calls to attached contexts and the wait in awaitDetach().
  m_leaveTimeout = settings.leaveTimeout;
  m_context = new detail::PeriodicExecutionContext(m_ref.in(), *this, settings, m_instanceName);
  m_context->activateObject();
  m_contextRef = ExecutionContextService::_duplicate(m_context->getRef());

  // Works on a copy so that setOwner() runs without m_portsMutex. m_ref is set by now, so a port
  // that onInitialize() adds gets its owner in addPort() instead.
  std::vector<PortBase*> early;
  {
    std::lock_guard<std::mutex> lock(m_portsMutex);
    early = m_ports;
  }
  for (PortBase* port : early) port->setOwner(m_ref.in(), m_instanceName);

  // Starts as a failure, so an onInitialize() that throws takes the same path as one that returns
  // an error.
  ReturnCode_t result = RTC_ERROR;
  {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    detail::CallbackScope scope;
    try {
      result = m_component.onInitialize();
    } catch (const std::exception& e) {
      RTC_ERROR(("onInitialize threw: %s", e.what()));
    } catch (...) {
      RTC_ERROR(("onInitialize threw an exception"));
    }
  }
  if (result != RTC_OK) {
    RTC_ERROR(("onInitialize returned %d", static_cast<int>(result)));
    // A failed start is taken down at once and onFinalize() is not run. deactivateObjects() ends
    // in Finalized, which keeps the destructor from repeating the work.
    m_stage = Stage::Finalizing;
    m_context->finish();
    deactivateObjects();
    return result;
  }
  m_stage = Stage::Alive;
  return RTC_OK;
}

void RTObject_impl::Impl::startExecution() { m_context->start(); }

bool RTObject_impl::Impl::beginFinalize() {
  std::lock_guard<std::mutex> lock(m_stageMutex);
  // Check and change happen under one lock, so of two callers only one gets true. A component
  // still in Created is refused as well.
  if (m_stage != Stage::Alive) return false;
  m_stage = Stage::Leaving;
  return true;
}

void RTObject_impl::Impl::finalize() {
  // Has to run while the stage is Leaving: the contexts answer with on_deactivated, which
  // invokeFromPeer() refuses once the stage is Finalizing.
  leaveAttachedContexts();
  m_stage = Stage::Finalizing;
  // Must finish before m_callbackMutex is taken below. The context's last callbacks lock that
  // mutex in invoke(), so holding it here would deadlock.
  m_context->finish();
  std::lock_guard<std::mutex> lock(m_callbackMutex);
  detail::CallbackScope scope;
  try {
    ReturnCode_t result = m_component.onFinalize();
    // A failing onFinalize() is only logged; it does not stop the teardown.
    if (result != RTC_OK) RTC_WARN(("onFinalize returned %d", static_cast<int>(result)));
  } catch (const std::exception& e) {
    RTC_ERROR(("onFinalize threw: %s", e.what()));
  } catch (...) {
    RTC_ERROR(("onFinalize threw an exception"));
  }
}

void RTObject_impl::Impl::leaveAttachedContexts() {
  // The remote calls below can lead to detach_context(), which locks m_attachedMutex, so they work
  // on a copy made under the lock. Copying the map duplicates the references, which keeps them
  // valid when an entry is erased meanwhile.
  std::map<UniqueId, ExecutionContext_var> attached;
  {
    std::lock_guard<std::mutex> lock(m_attachedMutex);
    attached = m_attached;
  }
  for (auto& entry : attached) {
    try {
      entry.second->deactivate_component(m_ref.in());
      // Waits only if the removal was accepted, since a refused one need not bring a
      // detach_context() call. The result of the deactivation is ignored and the removal tried
      // regardless.
      if (entry.second->remove_component(m_ref.in()) == RTC_OK) awaitDetach(entry.first);
    } catch (const CORBA::Exception& e) {
      // One failing context does not keep the component from leaving the others.
      RTC_WARN(("leaving execution context %ld: %s", static_cast<long>(entry.first), e._name()));
    }
  }
  std::lock_guard<std::mutex> lock(m_attachedMutex);
  // Drops the entries whose context failed, refused or did not detach in time.
  m_attached.clear();
}

void RTObject_impl::Impl::awaitDetach(UniqueId handle) {
  std::unique_lock<std::mutex> lock(m_attachedMutex);
  // The condition is tested before waiting, so a detach that arrived during remove_component()
  // returns at once. A timeout is not reported; the caller simply goes on.
  m_detached.wait_for(lock, m_leaveTimeout, [&] { return m_attached.count(handle) == 0; });
}

void RTObject_impl::Impl::deactivateObjects() {
  std::vector<PortBase*> ports;
  {
    std::lock_guard<std::mutex> lock(m_portsMutex);
    ports = m_ports;
  }
  for (PortBase* port : ports) port->deactivatePort();
  if (m_context != nullptr) m_context->deactivateObject();
  if (m_servant != nullptr) {
    // Deactivation in the POA may return while requests are still running. It is detach() that
    // ensures no servant call uses this Impl afterwards.
    m_servant->detach();
    try {
      m_poa->deactivate_object(m_objectId.in());
    } catch (const CORBA::Exception& e) {
      RTC_DEBUG(("deactivating the component servant: %s", e._name()));
    }
    // Gives up our own reference. The null pointer makes a second run, or the destructor, skip
    // this block.
    m_servant->_remove_ref();
    m_servant = nullptr;
  }
  m_stage = Stage::Finalized;
}

ExecutionContextService_ptr RTObject_impl::Impl::ownedContext() const { return m_contextRef.in(); }

// Refuses both the same port twice and another port of the same name; the comparison is
// case-sensitive. Only the pointer is kept and the port is not deleted here, so it must stay valid
// until deactivateObjects() has run.
bool RTObject_impl::Impl::addPort(PortBase& port) {
  {
    std::lock_guard<std::mutex> lock(m_portsMutex);
    for (PortBase* existing : m_ports) {
      if (existing == &port || std::strcmp(existing->getName(), port.getName()) == 0) {
        RTC_ERROR(("a port named %s is registered already", port.getName()));
        return false;
      }
    }
    m_ports.push_back(&port);
  }
  // Ports added before initialize() get their owner there.
  if (!CORBA::is_nil(m_ref)) port.setOwner(m_ref.in(), m_instanceName);
  return true;
}

ReturnCode_t RTObject_impl::Impl::requestExit() {
  {
    std::lock_guard<std::mutex> lock(m_stageMutex);
    if (m_stage == Stage::Created) return PRECONDITION_NOT_MET;
    // A repeated request, or one made during teardown, succeeds without queueing the component a
    // second time.
    if (m_exitRequested || m_stage != Stage::Alive) return RTC_OK;
    m_exitRequested = true;
  }
  // Finalization is left to the manager because exit() arrives as a counted servant call: tearing
  // down here would make detach() wait for the very call it runs in.
  Manager::instance().finalizeLater(&m_component);
  return RTC_OK;
}

CORBA::Boolean RTObject_impl::Impl::isAlive(ExecutionContext_ptr context) {
  // True for the owned context (handle 0) and for attached ones (1000 and up), false for -1. The
  // stage plays no part.
  return contextHandle(context) >= 0;
}

// Returns -1 for a nil or unusable context, for the component's own context and outside Alive. The
// first context gets 1000 and the next 1001; attaching the first again returns 1000.
UniqueId RTObject_impl::Impl::attachContext(ExecutionContext_ptr context) {
  if (CORBA::is_nil(context) || m_stage != Stage::Alive) return -1;
  ExecutionContext_var stored;
  ExecutionContextService_var service;
  try {
    // Ours alone: leaving the context later calls it within m_leaveTimeout.
    stored = detail::privateReference<ExecutionContext>(context, m_leaveTimeout);
    service = ExecutionContextService::_narrow(stored.in());
  } catch (const CORBA::Exception&) {
    return -1;
  }
  // Contexts that do not offer ExecutionContextService are refused, and so is the owned one, which
  // already has handle 0.
  if (CORBA::is_nil(service) || service->_is_equivalent(m_contextRef.in())) return -1;
  std::lock_guard<std::mutex> lock(m_attachedMutex);
  // Checked again under the lock: leaveAttachedContexts() takes its list
  // under it once the stage has moved on.
  if (m_stage != Stage::Alive) return -1;
  for (auto& entry : m_attached) {
    if (entry.second->_is_equivalent(context)) return entry.first;
  }
  // The counter only goes up, so the handle of a detached context does not come to mean another
  // one.
  UniqueId handle = m_nextAttachedHandle++;
  m_attached[handle] = stored;
  return handle;
}

ReturnCode_t RTObject_impl::Impl::detachContext(UniqueId handle) {
  std::lock_guard<std::mutex> lock(m_attachedMutex);
  // The owned context is not in the map, so handle 0 gets BAD_PARAMETER, as does a second detach
  // of the same handle.
  if (m_attached.erase(handle) == 0) return BAD_PARAMETER;
  m_detached.notify_all();
  return RTC_OK;
}

ExecutionContext_ptr RTObject_impl::Impl::getContext(UniqueId handle) {
  if (handle == 0) return ExecutionContext::_duplicate(m_contextRef.in());
  std::lock_guard<std::mutex> lock(m_attachedMutex);
  auto found = m_attached.find(handle);
  if (found == m_attached.end()) return ExecutionContext::_nil();
  return ExecutionContext::_duplicate(found->second.in());
}

ExecutionContextList* RTObject_impl::Impl::ownedContexts() {
  // The _var frees the list if something throws while it is filled; _retn() then passes ownership
  // to the caller.
  ExecutionContextList_var list = new ExecutionContextList;
  list->length(1);
  list[0] = ExecutionContext::_duplicate(m_contextRef.in());
  return list._retn();
}

ExecutionContextList* RTObject_impl::Impl::participatingContexts() {
  ExecutionContextList_var list = new ExecutionContextList;
  // Held from sizing to filling, so the number of entries cannot change in between. The list comes
  // out in ascending order of handles.
  std::lock_guard<std::mutex> lock(m_attachedMutex);
  list->length(static_cast<CORBA::ULong>(m_attached.size()));
  CORBA::ULong i = 0;
  for (auto& entry : m_attached) list[i++] = ExecutionContext::_duplicate(entry.second.in());
  return list._retn();
}

UniqueId RTObject_impl::Impl::contextHandle(ExecutionContext_ptr context) {
  if (CORBA::is_nil(context)) return -1;
  if (context->_is_equivalent(m_contextRef.in())) return 0;
  std::lock_guard<std::mutex> lock(m_attachedMutex);
  for (auto& entry : m_attached) {
    if (entry.second->_is_equivalent(context)) return entry.first;
  }
  return -1;
}

ComponentProfile* RTObject_impl::Impl::componentProfile() {
  ComponentProfile_var profile = new ComponentProfile;
  profile->instance_name = m_instanceName.c_str();
  profile->type_name = m_typeName.c_str();
  profile->description = m_properties.getProperty("description").c_str();
  profile->version = m_properties.getProperty("version").c_str();
  profile->vendor = m_properties.getProperty("vendor").c_str();
  profile->category = m_properties.getProperty("category").c_str();
  // The ports build their profiles from a copy of the list, without m_portsMutex held.
  std::vector<PortBase*> ports;
  {
    std::lock_guard<std::mutex> lock(m_portsMutex);
    ports = m_ports;
  }
  profile->port_profiles.length(static_cast<CORBA::ULong>(ports.size()));
  for (CORBA::ULong i = 0; i < ports.size(); ++i) {
    PortProfile_var port = ports[i]->getPortProfile();
    // Assigning from in() copies the profile into the sequence, and the _var frees the original.
    profile->port_profiles[i] = port.in();
  }
  profile->parent = RTObject::_nil();
  profile->properties = detail::toNVList(m_properties);
  return profile._retn();
}

PortServiceList* RTObject_impl::Impl::portRefs() {
  std::lock_guard<std::mutex> lock(m_portsMutex);
  PortServiceList_var list = new PortServiceList;
  list->length(static_cast<CORBA::ULong>(m_ports.size()));
  for (CORBA::ULong i = 0; i < m_ports.size(); ++i) {
    // The list releases its elements when it is destroyed, so each must hold a reference of its
    // own.
    list[i] = PortService::_duplicate(m_ports[i]->getPortRef());
  }
  return list._retn();
}

}  // namespace RTC
