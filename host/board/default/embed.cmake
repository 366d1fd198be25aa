# Writes OUT: a C++ source that embeds the default device's files.
# Arguments: CONF, START (files), ROM, TAS (directories), OUT.
file(READ "${CONF}" conf)
file(READ "${START}" start)
file(WRITE "${OUT}" "// Generated from the default device's files.\n#include \"default_device_text.h\"\n\nnamespace board {\n\n"
  "const char default_device_conf[] = R\"vkdevice(${conf})vkdevice\";\n"
  "const char default_start_description[] = R\"vkdevice(${start})vkdevice\";\n"
  "const char default_rom_dir[] = R\"vkdevice(${ROM})vkdevice\";\n"
  "const char default_ta_dir[] = R\"vkdevice(${TAS})vkdevice\";\n\n}  // namespace board\n")
