#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The example alert rules for the web view's /metrics: valid for
# Prometheus, and each alert fires (and stays quiet) as its unit tests say.
# Exit 77 (skipped) when promtool is not installed (Debian: prometheus).
#   check_alert_rules.sh <folder of quirel-alerts.yml>
set -e
if ! command -v promtool >/dev/null 2>&1; then
  echo "promtool is not installed (Debian package prometheus): skipped"
  exit 77
fi
cd "$1"
promtool check rules quirel-alerts.yml
promtool test rules quirel-alerts-test.yml
