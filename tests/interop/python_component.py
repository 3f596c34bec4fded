"""Runs one real OpenRTM-aist-Python component in a manager of its own, for
the suite's Python sender and receiver."""
import OpenRTM_aist


def run(type_name, description, create, manager_argv):
    """Registers `create(manager)` as the factory of `type_name`, creates one
    instance and serves until the manager shuts down. `manager_argv` is the
    manager's command line, program name first."""
    profile = ["implementation_id", type_name, "type_name", type_name,
               "description", description, "version", "1.0.0",
               "vendor", "quelvox", "category", "test", "activity_type", "PERIODIC",
               "kind", "DataFlowComponent", "max_instance", "1", "language", "Python",
               "lang_type", "SCRIPT", ""]

    def init(manager):
        manager.registerFactory(OpenRTM_aist.Properties(defaults_str=profile), create,
                                OpenRTM_aist.Delete)
        manager.createComponent(type_name)

    manager = OpenRTM_aist.Manager.init(manager_argv)
    manager.setModuleInitProc(init)
    manager.activateManager()
    manager.runManager()
