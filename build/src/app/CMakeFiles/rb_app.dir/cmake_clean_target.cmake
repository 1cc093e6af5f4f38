file(REMOVE_RECURSE
  "librb_app.a"
)
