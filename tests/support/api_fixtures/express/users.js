const express = require('express');
const router = express.Router();

router.get('/users/:id', async (req, res) => {
  const user = await userService.findUser(req.params.id);
  res.json(user);
});

module.exports = router;
