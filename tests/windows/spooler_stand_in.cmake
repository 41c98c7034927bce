# The target cannot be called spoolss: that name means the toolchain's import library.
ulvermon_stand_in(spooler_stand_in spooler_stand_in.cpp spooler_stand_in.def)
set_target_properties(spooler_stand_in PROPERTIES OUTPUT_NAME spoolss)
target_link_libraries(spooler_stand_in PRIVATE fakes)
