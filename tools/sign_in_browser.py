#!/usr/bin/env python3
"""A browser for the recorded world's sign-in, for the real program under test.

    BROWSER=tools/sign_in_browser.py build/orvanta

The program opens the sign-in page with it; it loads the page, follows the consent page's
"Continue" link and the redirect back to the program's loopback listener, as a person's
browser would after one click. Each address it is given goes to stderr.
"""
import html
import re
import sys
import urllib.request

for url in sys.argv[1:]:
    print("sign-in browser: " + url, file=sys.stderr)
    with urllib.request.urlopen(url, timeout=30) as page:
        body = page.read().decode("utf-8", "replace")
    link = re.search(r'id="continue" href="([^"]+)"', body)
    if link:
        with urllib.request.urlopen(html.unescape(link.group(1)), timeout=30) as back:
            back.read()
