// Factory function types for component classes.
#ifndef RTM_FACTORY_H
#define RTM_FACTORY_H

namespace RTC {
class Manager;
class RTObject_impl;

typedef RTObject_impl* (*RtcNewFunc)(Manager*);
typedef void (*RtcDeleteFunc)(RTObject_impl*);
}  // namespace RTC

#endif
