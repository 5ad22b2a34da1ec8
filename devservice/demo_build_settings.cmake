# The stand-in's values of the build settings that say where the Crypto top-up tab sends
# money (app/context/CMakeLists.txt). They are the settings' defaults, so every build from
# a fresh clone (the demo road, the tests, CI) has a working tab against the stand-in; a
# build for users sets the real ones.
#
# The two deposit "addresses" are deliberately no addresses: a person on the demo road may
# paste what the tab shows into a real wallet, so they are texts every wallet refuses and
# no transfer can leave it. The EVM one holds letters and dashes outside hexadecimal (an
# address is 0x and 40 hex digits), the Solana one the letters O and I and dashes, which
# base58 lacks; with the dashes dropped each is still none, and neither holds a dot, so
# no wallet takes it for a name to look up.
set(KESTRELON_DEMO_EVM_DEPOSIT_ADDRESS "0xEVM-STAND-IN-NOT-AN-ADDRESS-SEND-NOTHING")
set(KESTRELON_DEMO_SOLANA_DEPOSIT_ADDRESS "SOLANA-STAND-IN-NOT-AN-ADDRESS-SEND-NOTHING")
# The stand-in's page of the staking site (devservice/woo_staking_page.cpp) on the demo
# road's port (the default of scripts/run's KESTRELON_DEV_PORT).
set(KESTRELON_DEMO_WOO_STAKING_URL "http://127.0.0.1:4280/woo-staking")
