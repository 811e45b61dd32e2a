#!/usr/bin/python3
"""Watches the line page in headless Chromium for a test that drives the station.

usage: line_page_watch.py URL TILES STEP... [--screenshot PREFIX]

With --screenshot, the page at 1920x1080 after each step is PREFIX-COLOUR.png, and at a
phone's size after the last, PREFIX-phone.png.

Waits until the page is live with TILES tiles and prints "tiles N"; then for each STEP
"INDEX:COLOUR" waits until that tile has that colour class and prints
"saw INDEX:COLOUR word=WORD percent=TEXT"; then prints "request URL" for every request the
page made (by the page's document) and "done". Every wait has a deadline; a missed one prints "timeout ..." and exits 1.
Chromium reaches loopback directly (its default); any other address goes to a proxy that is
not there.
"""
import json
import os
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

DEADLINE_S = 90


def say(text):
    print(text, flush=True)


def wait_for(what, condition):
    end = time.monotonic() + DEADLINE_S
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    say("timeout " + what)
    sys.exit(1)


def main():
    args = sys.argv[1:]
    screenshot = None
    if "--screenshot" in args:
        at = args.index("--screenshot")
        screenshot = args[at + 1]
        del args[at:at + 2]
    url, tiles, steps = args[0], int(args[1]), args[2:]
    profile = tempfile.mkdtemp(prefix="line-page-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1920,1080",
                 "--user-data-dir=" + profile, "--no-first-run", "--disable-extensions",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-default-apps", "--proxy-server=http://127.0.0.1:9"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get(url)

        def live_tiles():
            state = driver.find_element(By.TAG_NAME, "body").get_attribute("data-state")
            count = len(driver.find_elements(By.CSS_SELECTOR, "#tiles .tile"))
            return count if state == "live" and count == tiles else 0

        say("tiles %d" % wait_for("tiles", live_tiles))
        for step in steps:
            index, colour = step.split(":")

            def tile_is():
                found = driver.find_elements(By.ID, "slot-" + index)
                if found and found[0].get_attribute("data-colour") == colour:
                    return found[0]
                return None

            tile = wait_for(step, tile_is)
            say("saw %s word=%s percent=%s" % (step, tile.find_element(By.CLASS_NAME, "word").text,
                                               tile.find_element(By.CLASS_NAME, "figures").text))
            if screenshot:
                driver.save_screenshot("%s-%s.png" % (screenshot, colour))
        if screenshot:
            driver.set_window_size(412, 915)
            time.sleep(0.5)
            driver.save_screenshot(screenshot + "-phone.png")
        error = driver.find_element(By.TAG_NAME, "body").get_attribute("data-error")
        if error:
            say("page error " + error)
        for entry in driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            # Only what this page asked for (the browser's own tabs log theirs here too).
            if (message.get("method") == "Network.requestWillBeSent"
                    and message["params"].get("documentURL", "").startswith(url)):
                say("request " + message["params"]["request"]["url"])
        say("done")
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
