#!/usr/bin/env bash
# Renders every wizard page offscreen into docs/screenshots/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$("$top/scripts/build-dir.sh")
"$top/scripts/build.sh" >/dev/null
mkdir -p "$top/docs/screenshots"
QT_QPA_PLATFORM=offscreen QEN_SCREENSHOT_DIR="$top/docs/screenshots" \
  "$build/tests/wizard/wizard_screenshots_test" --gtest_brief=1
# The central engine's pages need the distribution test server's lists.
QT_QPA_PLATFORM=offscreen QEN_SCREENSHOT_DIR="$top/docs/screenshots" \
  "$build/tests/wizard/wizard_remote_pages_test" --gtest_brief=1 --gtest_filter='*RenderToPictures*'
# The point-of-sale pages, with a store test answered.
QT_QPA_PLATFORM=offscreen QEN_SCREENSHOT_DIR="$top/docs/screenshots" \
  "$build/tests/wizard/wizard_pos_screenshots_test" --gtest_brief=1
# The ERP link's validation page after a run.
QT_QPA_PLATFORM=offscreen QEN_SCREENSHOT_DIR="$top/docs/screenshots" \
  "$build/tests/wizard/wizard_link_validation_page_test" --gtest_brief=1 --gtest_filter='*RendersToPicture*'
# The store server's pages, filled in and during the installation.
QT_QPA_PLATFORM=offscreen QEN_SCREENSHOT_DIR="$top/docs/screenshots" \
  "$build/tests/wizard/wizard_store_screenshots_test" --gtest_brief=1
# The ERP link's pages, filled, and its installation pages (services run
# through the service command).
QT_QPA_PLATFORM=offscreen QEN_SCREENSHOT_DIR="$top/docs/screenshots" QEN_SC="$build/app/qen-sc" \
  "$build/tests/wizard/wizard_link_pages_test" --gtest_brief=1 --gtest_filter='*RenderToPictures*'
# The ZiziZivovu Dadiraz pages, with a store test answered, and its
# installation page at the end of its steps.
QT_QPA_PLATFORM=offscreen QEN_SCREENSHOT_DIR="$top/docs/screenshots" QEN_SC="$build/app/qen-sc" \
  "$build/tests/wizard/wizard_zizi_zivovu_dadiraz_test" --gtest_brief=1 --gtest_filter='*RenderToPictures*'
