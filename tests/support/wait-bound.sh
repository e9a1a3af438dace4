# Sourced by the test scripts. A wait in them checks for the event it needs and
# gives up only after a bound that ends a hung run; on a machine too busy for
# even that bound the test command sets TOLVA_TEST_TIME_FACTOR (a whole number)
# and every bound grows by it, as the C++ tests' bounds do (event_wait.h).

# checks SECONDS PER_SECOND: how many checks PER_SECOND times a second make a
# wait of SECONDS, scaled.
checks() {
  local factor=${TOLVA_TEST_TIME_FACTOR:-1}
  case $factor in
    '' | *[!0-9]* | 0) factor=1 ;;
  esac
  echo $(($1 * $2 * factor))
}
