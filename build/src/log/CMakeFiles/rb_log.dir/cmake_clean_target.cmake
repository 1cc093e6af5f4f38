file(REMOVE_RECURSE
  "librb_log.a"
)
