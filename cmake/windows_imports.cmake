# What verdalo.exe may import, and the check of it after each link (Windows builds only).
#
# The exe imports KnownDLLs only, which Windows always maps from System32. Any other DLL, even one
# of Windows' own (mswsock.dll, iphlpapi.dll, bcrypt.dll), is looked for in the exe's folder
# first, where a copy planted beside a download would run; and a DLL that is not part of Windows
# (zlib1.dll, libstdc++-6.dll) would keep the exe from starting on a clean PC. The system DLLs the
# exe needs beyond these are bound on first use from System32 (src/windows/lazy_imports.cpp);
# their one list is src/windows/lazy_dlls.txt.

# The KnownDLLs verdalo.exe may import.
set(VERDALO_WINDOWS_SYSTEM_DLLS kernel32.dll ws2_32.dll msvcrt.dll advapi32.dll
    CACHE STRING "KnownDLLs verdalo.exe may import" FORCE)

# Reads the list of lazily bound DLLs: VERDALO_LAZY_DLLS (every name) and VERDALO_PLANTED_DLLS
# (those that are not KnownDLLs, a copy of which the planting test puts beside the exe).
set(VERDALO_LAZY_DLL_LIST ${CMAKE_SOURCE_DIR}/src/windows/lazy_dlls.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VERDALO_LAZY_DLL_LIST})
file(STRINGS ${VERDALO_LAZY_DLL_LIST} lazy_lines REGEX "^[a-z0-9_]")
set(VERDALO_LAZY_DLLS "")
set(VERDALO_PLANTED_DLLS "")
set(lazy_names "")
foreach(line ${lazy_lines})
  if(NOT line MATCHES "^([a-z0-9_]+)( +known)? *$")
    message(FATAL_ERROR "${VERDALO_LAZY_DLL_LIST}: not a DLL line: '${line}'")
  endif()
  list(APPEND VERDALO_LAZY_DLLS ${CMAKE_MATCH_1})
  if(NOT CMAKE_MATCH_2)
    list(APPEND VERDALO_PLANTED_DLLS ${CMAKE_MATCH_1})
  endif()
  string(APPEND lazy_names "inline constexpr wchar_t ${CMAKE_MATCH_1}[] = L\"${CMAKE_MATCH_1}.dll\";\n")
endforeach()

# The same names for lazy_imports.cpp, as verdalo::lazy_dll::<name>.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/lazy_dlls.h CONTENT
"// Made by cmake/windows_imports.cmake from src/windows/lazy_dlls.txt; do not edit.
#pragma once

namespace verdalo::lazy_dll {
${lazy_names}}  // namespace verdalo::lazy_dll
")

set(VERDALO_CHECK_IMPORTS ${CMAKE_SOURCE_DIR}/cmake/check_imports.cmake)
string(REPLACE ";" "," VERDALO_ALLOWED_IMPORTS "${VERDALO_WINDOWS_SYSTEM_DLLS}")
list(TRANSFORM VERDALO_LAZY_DLLS APPEND .dll OUTPUT_VARIABLE lazy_files)
string(REPLACE ";" "," VERDALO_LAZY_IMPORTS "${lazy_files}")
find_program(VERDALO_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump REQUIRED)

# Fails the build of `target` (an exe) when, once linked, it imports a DLL that is not an allowed
# KnownDLL or one that it binds lazily; the exe is then deleted, so the next build links again.
function(verdalo_check_imports_after_link target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${target}> -DOBJDUMP=${VERDALO_OBJDUMP}
            -DALLOWED=${VERDALO_ALLOWED_IMPORTS} -DLAZY=${VERDALO_LAZY_IMPORTS} -DDELETE_ON_FAILURE=ON
            -P ${VERDALO_CHECK_IMPORTS}
    COMMENT "Checking the DLLs $<TARGET_FILE_NAME:${target}> imports"
    VERBATIM)
endfunction()
