INSERT INTO `t` VALUES (1,'a',NULL),(2,'b''c',-3.5e-2),(3,'x\'y',+.5,0x1F,_binary 'z',X'41',b'01',TRUE);
REPLACE INTO t (a) VALUE (1), ();
INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a = 1;
