# Headless logic of the main window: the settings file, the device state
# image with the status replies, and the caption templates. Kept apart from
# the widgets so that it is tested without a window.
add_library(ostrel_app_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/caption_template.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_state_alias.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_state_disk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_defaults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
)
target_include_directories(ostrel_app_core PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(ostrel_app_core PUBLIC ostrel_platform ostrel_devicelink Qt6::Core)

# The installation defaults live beside the program.
set(OSTREL_INSTALL_DEFAULTS ${CMAKE_CURRENT_LIST_DIR}/../resources/ostrelfm-defaults.ini)
configure_file(${OSTREL_INSTALL_DEFAULTS} ${CMAKE_CURRENT_BINARY_DIR}/ostrelfm-defaults.ini COPYONLY)
