# The vendor's fixed values, compiled into the program. Test builds point them at loopback.
set(ORVU_DEVELOPMENT_BUILD ON CACHE BOOL "Load the development address http://localhost:3000/app/")
set(ORVU_WEB_DOMAIN "orvu.app" CACHE STRING "The vendor's web domain; the identifier is built from it")
set(ORVU_PRODUCTION_ORIGIN "https://orvu.app" CACHE STRING "Web application origin")
set(ORVU_PREVIEW_ORIGIN "https://preview.orvu.app" CACHE STRING "Preview deployment origin")
set(ORVU_API_ORIGIN "https://api.orvu.app" CACHE STRING "API origin, also the update server")
set(ORVU_TURSO_DOMAIN "turso.io" CACHE STRING "Hosted database service domain")
set(ORVU_SENTRY_DOMAIN "sentry.io" CACHE STRING "Error-reporting service domain")
set(ORVU_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOTk2NzlBRkE1OTY2MEZENQpSV1RWRDJaWitwcG5tWjh5Ry9Cd3hJV3NiVkRCYnNhaXg4OXNJeHNGSnFOeFJ5V054MDk3TXNrRQo="
    CACHE STRING "Base64 of the minisign public-key file that signs updates")
