"""The RTObject a name server on 127.0.0.1 holds as HOST.host_cxt/INSTANCE.rtc,
for the probes that call a component directly."""
import CosNaming
import RTC
from omniORB import CORBA


def resolve(argv, orb=None):
    """argv: [program, NAMESERVER_PORT, HOST_CONTEXT, INSTANCE]. Returns the
    ORB (`orb`, or one made here) and the component."""
    port, host, instance = argv[1:4]
    orb = orb or CORBA.ORB_init([argv[0]], CORBA.ORB_ID)
    names = orb.string_to_object("corbaloc::127.0.0.1:%s/NameService" % port)
    names = names._narrow(CosNaming.NamingContext)
    component = names.resolve([CosNaming.NameComponent(host, "host_cxt"),
                               CosNaming.NameComponent(instance, "rtc")])
    return orb, component._narrow(RTC.RTObject)
