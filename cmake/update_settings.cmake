# Build settings of the self-updater, read by the updater (src/update) and by
# the page, whose update texts name the same host. The update site's host
# gives the manifest address "https://<host>/updates/latest.json"; the public
# key is the Base64 text of a minisign public-key file (152 characters), made
# with tools/update_sign. The matching secret key stays with the publisher and
# never enters this repository.
set(KORVANEL_UPDATE_HOST "updates.brackwend.studio" CACHE STRING "Host of the update site")
set(KORVANEL_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQUI4MDFFQTA4QzREMTIyRQpSV1F1RWsyTW9CNkFxK1FTa25iWmJYc2o0Zm1SeHZvWEM5S210UHp5cElrN2VDaXluNEhjK043MAo="
    CACHE STRING "Public key of update packages: Base64 of a minisign public-key file")

# The host is also written into the page's script as a string literal.
if(NOT KORVANEL_UPDATE_HOST MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
  message(FATAL_ERROR "KORVANEL_UPDATE_HOST must be a lower-case host name, not '${KORVANEL_UPDATE_HOST}'")
endif()
string(LENGTH "${KORVANEL_UPDATE_PUBKEY}" pubkey_length)
if(NOT pubkey_length EQUAL 152 OR NOT KORVANEL_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "KORVANEL_UPDATE_PUBKEY must be the 152-character Base64 text of a minisign public-key file")
endif()
