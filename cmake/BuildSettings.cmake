# Build settings fed into the compiled-in configuration.
#
#   TALLOWMERE_APP_DOMAIN     host name of the hosted origin (default: tallowmere.com)
#   TALLOWMERE_IDENTIFIER     reverse-DNS application identifier
#                             (default: the domain's labels reversed, then "desktop")
#   TALLOWMERE_UPDATE_PUBKEY  the update public key: Base64 (152 characters) of a
#                             minisign public-key file. Required unless
#                             TALLOWMERE_DEV_BUILD is ON.
#   TALLOWMERE_DEV_BUILD      an explicitly named development build: allowed to
#                             configure without an update public key (updates
#                             then always fail their signature check).

include(${CMAKE_CURRENT_LIST_DIR}/UpdatePublicKey.cmake)

set(TALLOWMERE_APP_DOMAIN "tallowmere.com" CACHE STRING "Host name of the hosted origin")
set(TALLOWMERE_IDENTIFIER "" CACHE STRING "Application identifier (empty: derived from the domain)")
set(TALLOWMERE_UPDATE_PUBKEY "" CACHE STRING "Base64 of the minisign public-key file for updates")
option(TALLOWMERE_DEV_BUILD "Development build: an update public key is not required" OFF)

if(NOT TALLOWMERE_APP_DOMAIN MATCHES "^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$")
  message(FATAL_ERROR "TALLOWMERE_APP_DOMAIN must be a lower-case DNS name with at least two labels, not '${TALLOWMERE_APP_DOMAIN}'")
endif()

if(TALLOWMERE_IDENTIFIER STREQUAL "")
  string(REPLACE "." ";" _labels "${TALLOWMERE_APP_DOMAIN}")
  list(REVERSE _labels)
  list(APPEND _labels desktop)
  list(JOIN _labels "." TM_IDENTIFIER)
else()
  set(TM_IDENTIFIER "${TALLOWMERE_IDENTIFIER}")
endif()
if(NOT TM_IDENTIFIER MATCHES "^[A-Za-z0-9._-]+$")
  message(FATAL_ERROR "TALLOWMERE_IDENTIFIER may hold only letters, digits, '.', '-' and '_'")
endif()

if(TALLOWMERE_UPDATE_PUBKEY STREQUAL "")
  if(NOT TALLOWMERE_DEV_BUILD)
    message(FATAL_ERROR "TALLOWMERE_UPDATE_PUBKEY is required (the Base64 of the minisign public-key file); "
                        "configure with -DTALLOWMERE_DEV_BUILD=ON for a development build without one")
  endif()
else()
  tm_check_update_public_key("${TALLOWMERE_UPDATE_PUBKEY}")
endif()

message(STATUS "Tallowmere: domain ${TALLOWMERE_APP_DOMAIN}, identifier ${TM_IDENTIFIER}")
