# The macOS bundle's declarations: the bundle properties of the program (src/app), and the same
# values for the test that generates its Info.plist on other systems and reads it back.
set(ORRILA_BUNDLE_PROPERTIES
    MACOSX_BUNDLE_INFO_PLIST ${CMAKE_CURRENT_LIST_DIR}/Info.plist.in
    MACOSX_BUNDLE_GUI_IDENTIFIER org.orrila.Orrila
    MACOSX_BUNDLE_BUNDLE_NAME Orrila
    MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
    MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION}
    MACOSX_BUNDLE_COPYRIGHT "Copyright 2026 Orrila developers")
