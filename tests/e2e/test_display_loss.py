"""The X display going away under the running viewer: Xlib ends the
process from inside, and what the viewer's threads still use is not torn
down under them: the process ends at once. Small enough for the
ThreadSanitizer run, which sees the difference."""
import unittest

from test_xvfb import HAVE_X, XServer
from vistaro_e2e import ViewerTestCase


@unittest.skipUnless(HAVE_X, "Xvfb, xdotool and ImageMagick are needed")
class DisplayLoss(ViewerTestCase):
    camsim_args = ("--no-faults", "--cameras", "4", "--width", "320", "--height", "240")

    def test_the_display_going_away_ends_the_viewer_at_once(self):
        x = XServer()
        try:
            v = self.start("-d1", "-u-", display=x.display, env={"VISTARO_WINDOW": "1280x720"})
            # Pictures going by: the scheduler and the downloads are busy.
            v.wait_log_count("Showing image...", 3, timeout=60)
        finally:
            x.stop()
        self.assertEqual(v.wait_exit(60), 1)
        self.assertIn("Exit while the scheduler runs: Vistaro ends at once", v.log_text())


if __name__ == "__main__":
    unittest.main()
