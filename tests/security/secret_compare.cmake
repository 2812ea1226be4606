# Fails when a source file compares the pairing token, the room code or the owner secret with == or != (or a
# string compare) instead of pairing::constantTimeEquals, whose time does not depend on where the
# first difference lies. Run as: cmake -DSRC=<repo>/src -P secret_compare.cmake
cmake_minimum_required(VERSION 3.20)
file(GLOB_RECURSE files ${SRC}/*.h ${SRC}/*.cpp)
set(found "")
foreach(f ${files})
  file(STRINGS ${f} lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "(==|!=)[ ]*[A-Za-z_.>()-]*([tT]oken|roomCode|RoomCode|[sS]ecret)([^A-Za-z_]|$)"
       OR line MATCHES "([tT]oken|roomCode|RoomCode|[sS]ecret)[A-Za-z_()]*[ ]*(==|!=)"
       OR line MATCHES "([tT]oken|roomCode|RoomCode|[sS]ecret)[A-Za-z_()]*\\.compare\\(")
      string(APPEND found "${f}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Secrets compared in variable time:\n${found}")
endif()
