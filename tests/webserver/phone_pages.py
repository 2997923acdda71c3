#!/usr/bin/python3
"""A singer on a phone, in headless Chromium against a running server: she
signs up, signs out and in again, sees the rotation and her lists, and
searches. Exits 0 when every step showed what it should; prints the step
that failed otherwise.

Usage: phone_pages.py PORT SCREENSHOT ROTATION_SINGER SEARCH EXPECTED_SONG
"""

import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


def main():
    port, shot, rotation_singer, search, expected_song = sys.argv[1:6]
    base = "http://127.0.0.1:%s" % port
    profile = tempfile.TemporaryDirectory(prefix="sonvi-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--no-first-run", "--user-data-dir=" + profile.name):
        options.add_argument(arg)
    options.add_experimental_option("mobileEmulation", {
        "deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 2.0},
        "userAgent": "Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 "
                     "(KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36",
    })
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    wait = WebDriverWait(driver, 20)
    step = "start"
    try:
        step = "the login page"
        driver.get(base + "/")
        driver.find_element(By.ID, "new-singer").click()

        step = "signing up"
        wait.until(lambda d: d.find_elements(By.ID, "signup"))
        driver.find_element(By.ID, "singername").send_keys("Zoe")
        driver.find_element(By.ID, "password").send_keys("s3cret")
        driver.find_element(By.ID, "confirm").send_keys("s3cret")
        driver.find_element(By.ID, "signup-button").click()
        wait.until(lambda d: d.find_elements(By.ID, "singer-name"))
        assert driver.find_element(By.ID, "singer-name").text == "Zoe", "the main page greets Zoe"

        step = "signing out and in again"
        driver.find_element(By.ID, "logout").click()
        wait.until(lambda d: d.find_elements(By.ID, "login"))
        driver.find_element(By.ID, "singer").send_keys("Zoe")
        driver.find_element(By.ID, "password").send_keys("s3cret")
        driver.find_element(By.ID, "login-button").click()
        wait.until(lambda d: d.find_elements(By.ID, "singer-name"))
        assert driver.find_element(By.ID, "singer-name").text == "Zoe", "signed in as Zoe"

        step = "the rotation"
        wait.until(lambda d: rotation_singer in d.find_element(By.ID, "rotation").text)

        step = "her lists"
        driver.find_element(By.CSS_SELECTOR, "button[data-tab=lists]").click()
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#lists li")) >= 3)
        names = [li.text for li in driver.find_elements(By.CSS_SELECTOR, "#lists li")]
        assert any("Tonight" in n for n in names), "her Tonight list among %r" % names
        driver.find_elements(By.CSS_SELECTOR, "#lists li")[0].click()
        wait.until(lambda d: d.find_element(By.ID, "songs-title").is_displayed())

        step = "the search"
        driver.find_element(By.CSS_SELECTOR, "button[data-tab=search]").click()
        driver.find_element(By.ID, "search").send_keys(search)
        driver.find_element(By.ID, "search-button").click()
        wait.until(lambda d: expected_song in d.find_element(By.ID, "results").text)
        driver.save_screenshot(shot)
    except Exception as e:  # the step and what went wrong, for the test's log
        print("failed at %s: %s" % (step, e))
        try:
            driver.save_screenshot(shot)
            print(driver.page_source[:3000])
        except Exception:
            pass
        return 1
    finally:
        driver.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
