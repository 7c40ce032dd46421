# What `cmake --install` puts under the prefix, and the Debian package CPack builds from it
# (`cpack -G DEB` in the release build; scripts/package does both). Included from the top
# CMakeLists.txt once the drive-sweep target exists. It builds nothing itself: the manual
# page is compressed and the units get the binary's installed path while installing.
#
#   bin/drive-sweep
#   share/man/man1/drive-sweep.1.gz
#   lib/systemd/user/drive-sweep.{service,timer}       ~/.config/drive-sweep, nightly
#   lib/systemd/system/drive-sweep@.{service,timer}    /var/lib/drive-sweep/NAME, daily
#   share/bash-completion/completions/drive-sweep, share/fish/vendor_completions.d/drive-sweep.fish
#   share/zsh/vendor-completions/_drive-sweep          (prefix /usr; else zsh/site-functions)
#   share/doc/drive-sweep/README.md, README.Debian, changelog.gz, copyright, examples/
#   /etc/logrotate.d/drive-sweep                        the units' audit logs (prefix /usr;
#                                                        else etc/logrotate.d under the prefix)

include(GNUInstallDirs)

# Whoever publishes the package names themselves here (-DDRIVE_SWEEP_MAINTAINER="Name
# <address>"): the Maintainer field and the changelog's signature. The default is the
# project's neutral placeholder, in the reserved .invalid domain so that it reaches nobody.
set(DRIVE_SWEEP_MAINTAINER "drive-sweep maintainers <maintainers@drive-sweep.invalid>"
    CACHE STRING "Maintainer of the Debian package, as Name <address>")

install(TARGETS drive-sweep RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cmake --install --strip, and so the package) also drops the
# compilers' .comment notes, as Debian's own packaging does: nothing reads them at run time.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/drive-sweep\"
                    RESULT_VARIABLE dropped)
    if(NOT dropped EQUAL 0)
      message(FATAL_ERROR \"could not remove the .comment section: \${dropped}\")
    endif()
  endif()
")

# The units in contrib/ name /usr/bin/drive-sweep, where the package puts it, so that they
# verify as they stand. Installed under another prefix they name the binary there. This
# runs at install time because only then is the prefix final (cmake --install --prefix,
# CPack's /usr).
set(_sweep_unit_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
install(CODE "
  set(units_src \"${CMAKE_CURRENT_SOURCE_DIR}/contrib\")
  set(units_out \"${_sweep_unit_dir}\")
  file(MAKE_DIRECTORY \"\${units_out}/system\" \"\${units_out}/user\")
  foreach(unit drive-sweep.service drive-sweep.timer drive-sweep@.service drive-sweep@.timer)
    file(READ \"\${units_src}/\${unit}\" text)
    string(REPLACE \"/usr/bin/drive-sweep\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/drive-sweep\"
           text \"\${text}\")
    if(unit MATCHES \"@\")
      file(WRITE \"\${units_out}/system/\${unit}\" \"\${text}\")
    else()
      file(WRITE \"\${units_out}/user/\${unit}\" \"\${text}\")
    endif()
  endforeach()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES \"\${units_out}/system/drive-sweep@.service\" \"\${units_out}/system/drive-sweep@.timer\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\" TYPE FILE
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES \"\${units_out}/user/drive-sweep.service\" \"\${units_out}/user/drive-sweep.timer\")
")

# Debian installs manual pages compressed; -n leaves the name and time out, so the same
# page always gives the same bytes.
find_program(SWEEP_GZIP gzip REQUIRED)
install(CODE "
  execute_process(COMMAND \"${SWEEP_GZIP}\" -9 -n -c \"${CMAKE_CURRENT_SOURCE_DIR}/docs/drive-sweep.1\"
                  OUTPUT_FILE \"${_sweep_unit_dir}/drive-sweep.1.gz\" RESULT_VARIABLE zipped)
  if(NOT zipped EQUAL 0)
    message(FATAL_ERROR \"could not compress docs/drive-sweep.1: \${zipped}\")
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\" TYPE FILE
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES \"${_sweep_unit_dir}/drive-sweep.1.gz\")
")

# Shell completions, each where its shell looks under the prefix. zsh's directory depends
# on the final prefix (Debian's packages use vendor-completions, a local install the
# site-functions of zsh's own $fpath), so it is chosen while installing.
install(FILES contrib/completions/drive-sweep.bash
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME drive-sweep)
install(FILES contrib/completions/drive-sweep.fish
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(zsh_dir zsh/vendor-completions)
  else()
    set(zsh_dir zsh/site-functions)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/\${zsh_dir}\" TYPE FILE
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES \"${CMAKE_CURRENT_SOURCE_DIR}/contrib/completions/_drive-sweep\")
")

install(FILES README.md cmake/debian/README.Debian DESTINATION ${CMAKE_INSTALL_DOCDIR})
# A native package's history, in Debian's changelog format, compressed as Debian ships it.
# The maintainer who signs the entries is the package's.
configure_file(cmake/debian/changelog.in ${_sweep_unit_dir}/changelog @ONLY)
install(CODE "
  execute_process(COMMAND \"${SWEEP_GZIP}\" -9 -n -c \"${_sweep_unit_dir}/changelog\"
                  OUTPUT_FILE \"${_sweep_unit_dir}/changelog.gz\" RESULT_VARIABLE zipped)
  if(NOT zipped EQUAL 0)
    message(FATAL_ERROR \"could not compress the changelog: \${zipped}\")
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\" TYPE FILE
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES \"${_sweep_unit_dir}/changelog.gz\")
")
# Debian's machine-readable copyright file (DEP-5), where Debian looks for every package's
# licence. It names the licence and points at Debian's copy of its text, so the full text
# (LICENSE) is not installed a second time.
install(FILES cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES contrib/examples/crontab contrib/examples/NAME.env
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The package's is /etc/logrotate.d, where logrotate looks, and a conffile. Any other
# prefix keeps it under the prefix like everything else (cmake --install --prefix DIR must
# write nothing outside DIR); its owner points logrotate at it. Chosen while installing,
# as the prefix is final only then.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(logrotate_dir /etc/logrotate.d)
  else()
    set(logrotate_dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}/logrotate.d\")
  endif()
  file(INSTALL DESTINATION \"\${logrotate_dir}\" TYPE FILE RENAME drive-sweep
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES \"${CMAKE_CURRENT_SOURCE_DIR}/contrib/logrotate\")
")

# The Debian package.
set(CPACK_PACKAGE_NAME drive-sweep)
set(CPACK_PACKAGE_VENDOR "drive-sweep")
set(CPACK_PACKAGE_CONTACT "${DRIVE_SWEEP_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "delete old items from the folders of an Aliyun Drive account")
# CPack puts the summary above this as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "drive-sweep keeps a cloud drive account tidy without a person at the keyboard.
Run from cron or a systemd timer, it signs in with the refresh token kept in a
configuration directory, stores the new token the service hands out at once
(so a crash or a full disk never loses the sign-in), and deletes every item
created or updated more than a given number of days ago from the folders
listed there. It prints one line per deleted item.
.
The package installs the program, its manual page, a systemd user unit and
timer, and a system unit template and timer (drive-sweep@NAME) that clean
one or several accounts as the system user drive-sweep.")
# The install scripts above read CMAKE_INSTALL_PREFIX for the path the units name: with
# DESTDIR staging it is /usr, as on the target machine, not CPack's staging directory.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# cpack installs what is built and builds nothing itself (scripts/package builds the
# binary first), so packaging never waits for the tests and benchmarks to compile.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# useradd (passwd) makes the system user; the service cannot reach the drive without the
# certificate store.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "systemd | cron")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPack names this machine's architecture; a cross build packs the target's, as Debian
# names it for the toolchain's triplet (aarch64-linux-gnu: arm64).
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE _sweep_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_sweep_deb_arch})
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/postrm
    ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
