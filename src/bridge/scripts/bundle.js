// The pieces of the page's internals, each after those it builds on.
__RAW_freeze_prototype__

__RAW_pattern_script__

__RAW_ipc_script__

__RAW_core_script__

__RAW_event_initialization_script__
