"""End-to-end harness for velmo-desktop: a private desktop session, an https device-app test
server whose page runs the steps a test sends, and helpers to drive and observe the shell."""
