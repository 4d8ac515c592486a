#!/usr/bin/env bash
# Runs the end-to-end tests under valgrind's memcheck, following every child,
# so that each run of the program is checked too. A memory error or a leak
# definitely lost fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/ensure-packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" valgrind

build="$root/build/valgrind"
# memcheck needs a dynamically linked program to see its allocations, and
# is exact at -O1 (higher levels can show it uninitialised values that are
# not); line tables (-g1) name file and line.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DQPG_STATIC=OFF \
  -DQPG_WERROR="${QPG_WERROR:-OFF}" >/dev/null
cmake --build "$build" --parallel "$BUILD_JOBS" --target qpg_e2e_tests qpv_e2e_tests

logs="$build/memcheck"
rm -rf "$logs"
mkdir -p "$logs"
memcheck=(valgrind --tool=memcheck --trace-children=yes --log-file="$logs/%p.log" --error-exitcode=99
  --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite)

# Under valgrind a program sees its own path as its name, valgrind's copy of
# its arguments, and valgrind's own files where a standard descriptor was
# closed: the tests of the first ones run below as plain commands instead.
skipped=EndToEndPosix.PasswordsLeaveTheProcessList:EndToEndPosix.StandardOutputClosed
skipped+=:EndToEndPosix.EveryArgumentLeavesTheProcessListBeforeTheFirstWrite
skipped+=:EndToEnd.UsageNamesTheProgramAsTheCallerGaveIt:EndToEnd.HelpGoesToStandardError
skipped+=:EndToEnd.OptionErrorsExitWithTwo
skipped+=:EndToEndLinux.TheVerifiersEntryLeavesTheProcessList
skipped+=:EndToEndLinux.AClosedStandardDescriptor*
# valgrind cannot start in the small address spaces that run out on purpose,
# nor write its log, a file too, under the small file-size limits.
skipped+=:EndToEndLinux.MemoryThatRunsOut:EndToEndLinux.OutOfMemoryAtEveryLimit*
skipped+=:EndToEndLinux.AWriteFailing*:EndToEndLinux.AFailedWrite*
# The two test programs run side by side: each runs its tests one at a
# time, and memcheck runs a program on one processor.
"${memcheck[@]}" "$build/bin/qpg_e2e_tests" --gtest_filter="-$skipped" &
generator_tests=$!
# The verifier with its password from a pipe, less the usage test, whose
# program name valgrind changes; the terminal tests time signals against a
# prompt, which memcheck slows past their deadlines.
"${memcheck[@]}" "$build/bin/qpv_e2e_tests" \
  --gtest_filter='VerifierEndToEnd.*-VerifierEndToEnd.UsageWithoutOneEntry' &
verifier_tests=$!
status=0
wait "$generator_tests" || status=$?
wait "$verifier_tests" || status=$?

program="$build/bin/quorvel-password-generator"
for arguments in "-h" "" "-salt 08 pw" "-bogus" "-user u -key 16 pw"; do
  # shellcheck disable=SC2086 # the words are the arguments
  "${memcheck[@]}" "$program" $arguments >/dev/null 2>&1 || [ $? -ne 99 ] || status=1
done
if grep -l -E 'ERROR SUMMARY: [1-9]|definitely lost: [1-9]' "$logs"/*.log; then
  status=1
fi
echo "memcheck: $(ls "$logs" | wc -l) processes checked"
exit $status
