// A servant whose reference count is an atomic of its own rather than
// omniORB's. The thread that drops the last reference destroys the servant;
// the count orders every earlier release before that destruction in code the
// compiler sees, so a thread sanitizer sees the order too (omniORB's own count
// lives in a library built without it).
#ifndef FRAMEWORK_ORB_COUNTEDSERVANT_H
#define FRAMEWORK_ORB_COUNTEDSERVANT_H

#include <omniORB4/CORBA.h>

#include <atomic>

namespace RTC {
namespace detail {

class CountedServant : public virtual PortableServer::ServantBase {
 public:
  void _add_ref() override { m_references.fetch_add(1, std::memory_order_relaxed); }
  void _remove_ref() override {
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  CORBA::ULong _refcount_value() override { return m_references.load(); }

 protected:
  CountedServant() = default;

 private:
  std::atomic<CORBA::ULong> m_references{1};
};

}  // namespace detail
}  // namespace RTC

#endif
