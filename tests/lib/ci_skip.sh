# Skips for what a machine lacks, in shell test wrappers (sourced).
# skip_outside_ci REASON: outside CI says "skipped: REASON" and exits 77 (the SKIP_RETURN_CODE the
# CTest entries set); under CI=true, where the machine has everything the install script
# provides, it says the reason and exits 1, a failure.
skip_outside_ci() {
  if [ "${CI:-}" = true ]; then
    echo "cannot run under CI=true: $1" >&2
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}
