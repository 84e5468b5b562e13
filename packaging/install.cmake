# Where each file lives on a Mac. The locations are fixed, whatever
# CMAKE_INSTALL_PREFIX says: the launchd property lists name them.
#
#   DESTDIR="$PWD/stage" cmake --install build       # the Mac's files, laid out under stage/
#   sudo packaging/macos/install --from stage        # puts them in place and starts the helper
#
# The daemon's property list goes to the package's share directory, not to
# /Library/LaunchDaemons: it needs the served user's id, which only the
# install script knows. A plain `sudo cmake --install build` therefore puts
# the files in place but starts nothing.
set(corvane_exec_permissions
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS corvane-proxyhelper
        RUNTIME DESTINATION /Library/PrivilegedHelperTools
        PERMISSIONS ${corvane_exec_permissions})
install(TARGETS corvane-proxyctl
        RUNTIME DESTINATION /usr/local/bin
        PERMISSIONS ${corvane_exec_permissions})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/macos/com.corvane.proxyhelper.plist
        DESTINATION /usr/local/share/corvane-proxyhelper)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/macos/com.corvane.proxyctl.heal.plist
        DESTINATION /Library/LaunchAgents)
install(FILES ${PROJECT_SOURCE_DIR}/man/corvane-proxyhelper.8 DESTINATION /usr/local/share/man/man8)
install(FILES ${PROJECT_SOURCE_DIR}/man/corvane-proxyctl.1 DESTINATION /usr/local/share/man/man1)
