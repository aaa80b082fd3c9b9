#!/usr/bin/env bash
# Validates the software centre's entry as built, and the same entry with a homepage and a
# screenshot, as a build given their web addresses makes it.
#   metainfo_test.sh APPSTREAMCLI BUILT_METAINFO TEMPLATE
set -euo pipefail
appstreamcli=$1 built=$2 template=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
validate() { "$appstreamcli" validate --no-net --override=cid-desktopapp-is-not-rdns=info "$1"; }

validate "$built"
web='\n  <url type="homepage">https://example.org/varnick</url>\n  <screenshots>\n    <screenshot type="default">\n      <image>https://example.org/varnick/varnick.png</image>\n    </screenshot>\n  </screenshots>'
sed "s|@metainfo_web@|$web|" "$template" >"$work/varnick.metainfo.xml"
validate "$work/varnick.metainfo.xml"
