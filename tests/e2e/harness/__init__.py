"""The hermetic end-to-end harness: the stand-in origin, the test desktop
(Xvfb, openbox, a private session bus with recording services) and the
driver of the app under test. Everything here runs inside tests/e2e/isolate.
"""
