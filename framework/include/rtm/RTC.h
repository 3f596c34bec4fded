// Basic definitions every component source sees.
#ifndef RTM_RTC_H
#define RTM_RTC_H

#include <coil/Properties.h>
#include <rtm/idl/RTCSkel.h>

#ifndef DLL_EXPORT
#define DLL_EXPORT
#endif

namespace RTC {
typedef coil::Properties Properties;
typedef ExecutionContextHandle_t UniqueId;
}  // namespace RTC

#endif
