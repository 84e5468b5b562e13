# Where each file lives on a Mac. The locations are fixed, whatever
# CMAKE_INSTALL_PREFIX says: the launchd property lists name them.
#
#   DESTDIR="$PWD/stage" cmake --install build       # the Mac's files, laid out under stage/
#   sudo packaging/macos/install --from stage        # puts them in place and starts the helper
#
# Everything root installs, runs or reads back lives in directories that only
# root can write: the two programs side by side in
# /Library/PrivilegedHelperTools, the property-list template and the man
# pages under /Library/Corvane. Nothing goes to /usr/local, which Homebrew
# gives to a user on Intel Macs. The daemon's property list needs the served
# user's id, which only the install script knows, so it goes in as a
# template; a plain `sudo cmake --install build` therefore puts the files in
# place but starts nothing.
set(corvane_exec_permissions
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS corvane-proxyhelper corvane-proxyctl
        RUNTIME DESTINATION /Library/PrivilegedHelperTools
        PERMISSIONS ${corvane_exec_permissions})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/macos/com.corvane.proxyhelper.plist
        DESTINATION /Library/Corvane/share)
# The version, for the install to say what it upgraded to what: the one
# in project(), which the release archive's name takes too.
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/version CONTENT "${PROJECT_VERSION}\n")
install(FILES ${PROJECT_BINARY_DIR}/packaging/version DESTINATION /Library/Corvane/share)
install(FILES ${PROJECT_SOURCE_DIR}/man/corvane-proxyhelper.8 DESTINATION /Library/Corvane/man/man8)
install(FILES ${PROJECT_SOURCE_DIR}/man/corvane-proxyctl.1 DESTINATION /Library/Corvane/man/man1)
