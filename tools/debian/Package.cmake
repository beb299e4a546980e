# The Debian package, made by CPack from what `cmake --install` puts in place
# (tools/package.sh builds and calls it with the /usr prefix).

# The package's version is the project's, with the Debian revision of the
# newest changelog entry; the entry must be there before the version is raised.
set(QUORLAN_DEBIAN_REVISION 1)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog quorlan_changelog_head LIMIT_COUNT 1)
set(quorlan_package_version "${PROJECT_VERSION}-${QUORLAN_DEBIAN_REVISION}")
if(NOT quorlan_changelog_head MATCHES "^quorlan \\(${quorlan_package_version}\\) ")
  message(FATAL_ERROR "tools/debian/changelog does not start with an entry for "
    "${quorlan_package_version}: add one for this version")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUORLAN_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "quorlan maintainers <maintainers@users.noreply.c-seed-c4188aa7.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "change a vendor's code everywhere in a point-of-sale database")
set(CPACK_PACKAGE_DESCRIPTION
  "quorlan is a small desktop maintenance tool for the Firebird database of a
point-of-sale and back-office system. It moves every row that holds a
vendor's old code to its new code, in every table that carries the vendor
column; options merge the vendor onto an existing one (with the merge
password) and move the account attribution and central vendor codes along.
The window speaks Traditional Chinese.
.
The package holds the programs
 - quorlan: the window;
 - quorlan-preview: shows what a change would do, changing nothing;
 - quorlan-set-merge-password: sets the merge password, for one user or
   (as root, --system) for every user of the machine;
 - quorlan-demo-db: creates a demo database to practise on;
 - quorlan-history: lists the updates begun on this account, how each ended
   and where one cut short stopped, and closes one left half-done;
 - quorlan-batch: changes many vendor codes at once from a mapping file,
   previews it, and goes on after a stop when run again;
and the driver module, the system-wide definition files in /etc/quorlan
(the connection file readable by root and the group quorlan, made by the
package for the operators) and an operator's guide in Traditional Chinese.")
# The libraries the programs link come from dpkg-shlibdeps (libsqlite3-0 for the
# run journal among them); the ones they load
# at run time it cannot see: the Firebird client library (named in
# dbxdrivers.ini) and the CJK font the window's Chinese texts fall back to.
# The embedded engine is needed only for databases opened without a server,
# the demo database among them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfbclient2, fonts-wqy-microhei, adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird3.0-server-core")
if(QUORLAN_WEB_URL)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUORLAN_WEB_URL}")
endif()
set(CPACK_STRIP_FILES ON)
# dpkg keeps what the administrator wrote into these across upgrades.
configure_file(${CMAKE_CURRENT_LIST_DIR}/conffiles.in ${CMAKE_BINARY_DIR}/debian-control/conffiles
  @ONLY)
# The operators' group is made at install and taken at purge (postinst, postrm).
foreach(script postinst postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${script} ${CMAKE_BINARY_DIR}/debian-control/${script}
    COPYONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian-control/conffiles
  ${CMAKE_BINARY_DIR}/debian-control/postinst ${CMAKE_BINARY_DIR}/debian-control/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The connection definition's mode 0640 is meant (it holds the database's password).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME quorlan)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
