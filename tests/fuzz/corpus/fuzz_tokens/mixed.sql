/*!40101 SET NAMES utf8mb4 */ SELECT 'it''s', `a``b`, "x\"y" -- c
# d
1.5 --x